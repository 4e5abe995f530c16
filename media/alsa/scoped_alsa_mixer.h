// ScopedAlsaMixer: one opened ALSA mixer and one simple element of it,
// found by name (index 0). The element is null when the mixer cannot be
// opened or has no such element. WatchForEvents installs an element
// callback and serves the mixer's events on the current I/O sequence.

#ifndef MEDIA_ALSA_SCOPED_ALSA_MIXER_H_
#define MEDIA_ALSA_SCOPED_ALSA_MIXER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/message_loop/message_pump_libevent.h"
#include "media/alsa/alsa_wrapper.h"

namespace ondrel::media {

class ScopedAlsaMixer : public base::MessagePumpForIO::FdWatcher {
 public:
  // |alsa| is borrowed and must outlive the mixer.
  ScopedAlsaMixer(AlsaWrapper* alsa, const std::string& mixer_device_name,
                  const std::string& mixer_element_name);
  ScopedAlsaMixer(const ScopedAlsaMixer&) = delete;
  ScopedAlsaMixer& operator=(const ScopedAlsaMixer&) = delete;
  ~ScopedAlsaMixer() override;

  // Closes and reopens the mixer, so that the element's state is current.
  // Any event watch ends with the old mixer.
  void Refresh();

  // Calls |callback| (with |private_data| as the element's callback
  // private) for the element's events, from now on until destruction.
  // Nothing happens without a callback or an element.
  void WatchForEvents(snd_mixer_elem_callback_t callback, void* private_data);

  // For the element callback of a removed element: the mixer frees the
  // element after the callback, so it must not be touched again.
  void ForgetElement();

  snd_mixer_elem_t* element() const { return element_; }
  const std::string& element_name() const { return mixer_element_name_; }

  // base::MessagePumpForIO::FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override;

 private:
  void Close();

  snd_mixer_elem_t* element_ = nullptr;
  AlsaWrapper* const alsa_;
  snd_mixer_t* mixer_ = nullptr;
  const std::string mixer_device_name_;
  const std::string mixer_element_name_;
  std::vector<std::unique_ptr<base::MessagePumpForIO::FdWatchController>>
      watch_controllers_;
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_SCOPED_ALSA_MIXER_H_
