/*
 * Turns a scale factor constant into its display scale by table lookup.
 */
#include "ui/resource/scale_factor.h"

#include <iterator>

namespace ondrel::ui {

float GetScaleForResourceScaleFactor(int scale_factor) {
  // Indexed by the enum value, so the order must match it: k180Percent is 6 and gives 1.8.
  constexpr float kScales[] = {1.0f, 1.0f, 1.25f, 1.33f, 1.4f,
                               1.5f, 1.8f, 2.0f,  2.5f,  3.0f};
  if (scale_factor < 0 ||
      scale_factor >= static_cast<int>(std::size(kScales))) {
    return 1.0f;
  }
  return kScales[scale_factor];
}

}  // namespace ondrel::ui
