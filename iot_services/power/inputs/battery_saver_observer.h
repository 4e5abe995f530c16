// The connectivity manager's observer interface for a client that follows
// only the battery-saver mode: every other notification has been checked by
// the bindings and is dropped here.

#ifndef IOT_SERVICES_POWER_INPUTS_BATTERY_SAVER_OBSERVER_H_
#define IOT_SERVICES_POWER_INPUTS_BATTERY_SAVER_OBSERVER_H_

#include <string>

#include "iot_services/power/mojom/vdsm.mojom.h"

namespace ondrel {

namespace vdsm = iot::vdsm::mojom;

// Gives the listed notifications an empty body, so a subclass has to write just
// OnBatterySaverModeChanged. That method stays pure virtual here, which keeps this class abstract.
// The generated interface declares its methods pure virtual too, so one added there without an
// override here leaves subclasses abstract until it gets a body. Because every method is marked
// override, a changed signature in the interface fails to compile instead of quietly becoming an
// unrelated overload.
class BatterySaverObserver : public vdsm::ObserverInterface {
 public:
  // OnBatterySaverModeChanged is left to the subclass.
  void OnEvent0(vdsm::Notice01Ptr) override {}
  void OnEvent1(vdsm::Enum4) override {}
  // Struct arguments arrive as owning pointers passed by value, so the message's struct is freed
  // when the empty body returns. Parameters are unnamed throughout because nothing reads them.
  void OnEvent2(vdsm::Notice02Ptr) override {}
  void OnEvent3(bool) override {}
  void OnEvent4(vdsm::Enum4, vdsm::Enum7) override {}
  void OnEvent5(vdsm::Notice04Ptr) override {}
  void OnEvent6(vdsm::Scalar8StructPtr) override {}
  void OnEvent7(vdsm::Enum4) override {}
  void OnEvent8(vdsm::Enum4) override {}
  void OnEvent9(vdsm::Notice06Ptr) override {}
  void OnEvent10(vdsm::Notice07Ptr) override {}
  void OnEvent11(vdsm::Notice08Ptr) override {}
  void OnEvent12(vdsm::Notice09Ptr) override {}
  void OnEvent13(vdsm::Enum3) override {}
  void OnEvent14(vdsm::Enum4) override {}
  void OnEvent15(vdsm::Notice10Ptr) override {}
  // The two widths differ and must match the interface exactly; an override with two int32_t
  // arguments would not compile.
  void OnEvent16(int32_t, int64_t) override {}
  // Takes the same type as OnEvent18, so the compiler cannot tell if the two are mixed up; the
  // number is the only distinction. The same holds for other pairs, such as OnEvent45 and
  // OnEvent46.
  void OnEvent17(vdsm::Notice11Ptr) override {}
  void OnEvent18(vdsm::Notice11Ptr) override {}
  void OnEvent19(bool) override {}
  void OnEvent20(vdsm::Scalar8StructPtr) override {}
  void OnEvent21(vdsm::Enum3) override {}
  void OnEvent22(bool, bool) override {}
  void OnEvent23(bool) override {}
  void OnEvent24(vdsm::Scalar8StructPtr) override {}
  void OnEvent25() override {}
  // The string is passed by reference and belongs to the caller. A subclass that overrides this to
  // keep the text must copy it before returning.
  void OnEvent26(const std::string&) override {}
  void OnEvent27(vdsm::Notice12Ptr) override {}
  void OnEvent28(vdsm::Notice13Ptr) override {}
  void OnEvent29(vdsm::Notice14Ptr) override {}
  void OnEvent30(vdsm::Notice15Ptr) override {}
  void OnEvent31(vdsm::Notice18Ptr) override {}
  void OnEvent32(vdsm::Notice19Ptr) override {}
  // The numbering steps from 32 to 34 here. Keep the numbers as the interface has them: closing
  // the gap would shift every later override onto a different notification, and where the argument
  // types happen to agree the compiler would not object.
  void OnEvent34(bool) override {}
  void OnEvent35(vdsm::Notice20Ptr) override {}
  void OnEvent36(vdsm::Notice10Ptr) override {}
  void OnEvent37(vdsm::Notice21Ptr) override {}
  void OnEvent38(vdsm::Notice23Ptr) override {}
  void OnEvent39(vdsm::Notice24Ptr) override {}
  void OnEvent40(bool) override {}
  void OnEvent41(vdsm::Enum3) override {}
  void OnEvent42(bool) override {}
  void OnEvent43() override {}
  void OnEvent44(vdsm::Notice25Ptr) override {}
  void OnEvent45(vdsm::Notice26Ptr) override {}
  void OnEvent46(vdsm::Notice26Ptr) override {}
  void OnEvent47(vdsm::Notice27Ptr) override {}
  // Scalar8StructPtr is shared by several unrelated numbers, among them OnEvent6, OnEvent20 and
  // OnEvent98, so the type alone does not say which notification arrived.
  void OnEvent48(vdsm::Scalar8StructPtr) override {}
  void OnEvent49(vdsm::Enum4) override {}
  void OnEvent50() override {}
  void OnEvent51(vdsm::Notice28Ptr) override {}
  void OnEvent52(vdsm::Notice29Ptr) override {}
  void OnEvent53() override {}
  void OnEvent54(vdsm::Enum3) override {}
  void OnEvent55(vdsm::Notice30Ptr) override {}
  void OnEvent56(vdsm::Notice31Ptr) override {}
  void OnEvent57() override {}
  void OnEvent58(vdsm::Notice32Ptr) override {}
  void OnEvent59(vdsm::Notice33Ptr) override {}
  void OnEvent60(vdsm::Enum2, int32_t) override {}
  void OnEvent61() override {}
  void OnEvent62(vdsm::Enum2) override {}
  void OnEvent63(vdsm::Notice34Ptr) override {}
  void OnEvent64(vdsm::Notice35Ptr) override {}
  void OnEvent65(vdsm::Scalar8StructPtr) override {}
  void OnEvent66(vdsm::Notice37Ptr) override {}
  // OnEvent78, OnEvent87 and OnEvent94 carry this struct type as well. A subclass that wants one
  // of them overrides that number alone; the others keep dropping theirs.
  void OnEvent67(vdsm::Notice40Ptr) override {}
  void OnEvent68(vdsm::Notice41Ptr) override {}
  void OnEvent69(vdsm::Notice42Ptr) override {}
  void OnEvent70(vdsm::Notice43Ptr) override {}
  void OnEvent71(vdsm::Notice44Ptr) override {}
  void OnEvent72(vdsm::Notice45Ptr) override {}
  void OnEvent73(vdsm::Notice21Ptr) override {}
  void OnEvent74(vdsm::Notice46Ptr) override {}
  void OnEvent75(const std::string&) override {}
  void OnEvent76(vdsm::Enum4) override {}
  void OnEvent77(vdsm::Notice47Ptr) override {}
  void OnEvent78(vdsm::Notice40Ptr) override {}
  void OnEvent79(int32_t) override {}
  void OnEvent80(vdsm::Enum5) override {}
  void OnEvent81(int32_t, int32_t) override {}
  void OnEvent82(vdsm::Notice48Ptr) override {}
  void OnEvent83(vdsm::Notice49Ptr) override {}
  void OnEvent84(vdsm::Scalar8StructPtr) override {}
  void OnEvent85(vdsm::Notice49Ptr) override {}
  void OnEvent86(vdsm::Notice50Ptr) override {}
  void OnEvent87(vdsm::Notice40Ptr) override {}
  void OnEvent88(vdsm::Notice34Ptr) override {}
  void OnEvent89(vdsm::Scalar8StructPtr) override {}
  void OnEvent90(vdsm::Notice51Ptr) override {}
  void OnEvent91(vdsm::Notice52Ptr) override {}
  void OnEvent92(vdsm::Notice53Ptr) override {}
  void OnEvent93(vdsm::Notice54Ptr) override {}
  void OnEvent94(vdsm::Notice40Ptr) override {}
  void OnEvent95(vdsm::Scalar8StructPtr) override {}
  void OnEvent96(vdsm::Notice55Ptr) override {}
  void OnEvent97(vdsm::Notice10Ptr) override {}
  void OnEvent98(vdsm::Scalar8StructPtr) override {}
  void OnEvent99(vdsm::Notice20Ptr) override {}
  void OnEvent100(vdsm::Enum2) override {}
  void OnEvent101(vdsm::Notice56Ptr) override {}
  void OnEvent102(vdsm::Notice44Ptr) override {}
  void OnEvent103(vdsm::Enum2) override {}
  void OnEvent104(vdsm::Notice59Ptr) override {}
  void OnEvent105(vdsm::Enum6) override {}
  void OnEvent106(bool) override {}
  void OnEvent107(bool) override {}
  void OnEvent108(vdsm::Notice60Ptr) override {}
  // Further notifications of the interface need an empty override in this list as well, unless
  // each subclass is meant to handle them.
  void OnEvent109(vdsm::Enum2) override {}
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_BATTERY_SAVER_OBSERVER_H_
