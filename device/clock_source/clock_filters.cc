/*
 * Both filters advance one tick per Update call and keep their state between calls, so inputs must
 * arrive in tick order, once each.
 */
#include "device/clock_source/clock_filters.h"

#include <cmath>
#include <numbers>

namespace ondrel {

SecondOrderLowPassFilter::SecondOrderLowPassFilter(float frequency, float y0)
    : y1_(y0), y2_(y0) {
  const double w = 2 * std::numbers::pi * frequency;
  a1_ = 2 * std::cos(w) * std::exp(-w);
  a2_ = std::exp(-2 * w);
  // Makes a constant input reproduce itself: y = a1 y - a2 y + gain y.
  gain_ = a2_ + (1 - a1_);
}

double SecondOrderLowPassFilter::Update(double x) {
  const double y = a1_ * y1_ - a2_ * y2_ + gain_ * x;
  y2_ = y1_;
  y1_ = y;
  return y;
}

AdaptiveLoopFilter::AdaptiveLoopFilter(float frequency_low,
                                       float frequency_high, float y0)
    : w_min_(2 * std::numbers::pi * frequency_low),
      w_max_(2 * std::numbers::pi * frequency_high),
      y_(y0) {}

double AdaptiveLoopFilter::Update(double x) {
  double w = std::fabs(s_) * 0.5;
  // At rest the slope is 0; without this floor the loop would never start moving.
  if (w < w_min_) w = w_min_;
  if (w_max_ < w) w = w_max_;
  y_ = y_ + w * s_;
  s_ = s_ + w * (x - y_ - 2 * s_);
  return y_;
}

}  // namespace ondrel
