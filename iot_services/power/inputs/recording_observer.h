// An InputObserver for tests that writes down every call it gets.
#ifndef IOT_SERVICES_POWER_INPUTS_RECORDING_OBSERVER_H_
#define IOT_SERVICES_POWER_INPUTS_RECORDING_OBSERVER_H_

#include <sstream>
#include <string>
#include <vector>

#include "iot_services/power/inputs/state_machine_input.h"

namespace ondrel {

class RecordingObserver : public InputObserver {
 public:
  void Update() override { calls.push_back("update"); }
  void OnFloatInputChanged(const std::string& name, float value) override {
    std::ostringstream call;
    call << "changed " << name << " " << value;
    calls.push_back(call.str());
  }
  void OnFloatInput(const std::string& name, float value) override {
    std::ostringstream call;
    call << "input " << name << " " << value;
    calls.push_back(call.str());
  }

  // The calls so far, forgotten afterwards.
  std::vector<std::string> Take() { return std::move(calls); }

  std::vector<std::string> calls;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_RECORDING_OBSERVER_H_
