#include "media/alsa/mock_alsa_wrapper.h"

namespace ondrel::media {

MockAlsaWrapper::MockAlsaWrapper() {
  // Error texts come from the library itself, so that log lines read as
  // they do on the device.
  ON_CALL(*this, StrError).WillByDefault(&snd_strerror);
}

MockAlsaWrapper::~MockAlsaWrapper() = default;

}  // namespace ondrel::media

template class testing::NiceMock<ondrel::media::MockAlsaWrapper>;
