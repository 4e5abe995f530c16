// The two filters of the adaptive clock adjuster, in double precision.
// Frequencies are in cycles per tick.

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_FILTERS_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_FILTERS_H_

namespace ondrel {

// A second-order low-pass filter with unity gain at zero frequency and a
// conjugate pair of poles at radius exp(-2 pi f) and angle +-2 pi f:
// y = a1 y1 - a2 y2 + gain x. Both past outputs start at |y0|.
class SecondOrderLowPassFilter {
 public:
  SecondOrderLowPassFilter(float frequency, float y0);

  double Update(double x);

  double a1() const { return a1_; }
  double a2() const { return a2_; }
  double gain() const { return gain_; }

 private:
  double a1_;
  double a2_;
  double gain_;
  double y1_;
  double y2_;
};

// A critically damped second-order tracking loop whose bandwidth follows
// the size of its slope state, between 2 pi f_lo and 2 pi f_hi radians per
// tick: quick to follow a change, quiet once it has.
class AdaptiveLoopFilter {
 public:
  AdaptiveLoopFilter(float frequency_low, float frequency_high, float y0);

  double Update(double x);

 private:
  double w_min_;
  double w_max_;
  double s_ = 0;  // The slope state.
  double y_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_FILTERS_H_
