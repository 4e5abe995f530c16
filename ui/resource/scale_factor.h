// Display scale factors that tag resource packs.

#ifndef UI_RESOURCE_SCALE_FACTOR_H_
#define UI_RESOURCE_SCALE_FACTOR_H_

namespace ondrel::ui {

enum ResourceScaleFactor : int {
  kScaleFactorNone = 0,  // Data that does not depend on the display.
  k100Percent = 1,
  k125Percent = 2,
  k133Percent = 3,
  k140Percent = 4,
  k150Percent = 5,
  k180Percent = 6,
  k200Percent = 7,
  k250Percent = 8,
  k300Percent = 9,
};

// 1.0 for none and for any value outside the enumeration.
float GetScaleForResourceScaleFactor(int scale_factor);

}  // namespace ondrel::ui

#endif  // UI_RESOURCE_SCALE_FACTOR_H_
