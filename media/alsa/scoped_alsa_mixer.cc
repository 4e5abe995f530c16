/*
 * Opens an ALSA mixer, looks up one simple element in it and lets the mixer's events reach a
 * callback on that element. Refresh does all the opening, for the constructor as well as for later
 * callers, and leaves the element null on failure. The element belongs to the open mixer, so the
 * two pointers are dropped together, and the descriptor watches are cleared before the mixer they
 * serve is closed. A readable descriptor leads to MixerHandleEvents, which runs the element
 * callback.
 */
#include "media/alsa/scoped_alsa_mixer.h"

#include <poll.h>

#include "base/location.h"
#include "base/logging.h"
#include "base/task/current_thread.h"
#include "media/alsa/alsa_error.h"

namespace ondrel::media {

ScopedAlsaMixer::ScopedAlsaMixer(AlsaWrapper* alsa,
                                 const std::string& mixer_device_name,
                                 const std::string& mixer_element_name)
    : alsa_(alsa),
      mixer_device_name_(mixer_device_name),
      mixer_element_name_(mixer_element_name) {
  Refresh();
}

ScopedAlsaMixer::~ScopedAlsaMixer() {
  watch_controllers_.clear();
  // The callback is detached while the element still exists, so closing the mixer cannot call it
  // with private data whose owner may be going away.
  if (element_) {
    alsa_->MixerElemSetCallback(element_, nullptr);
    alsa_->MixerElemSetCallbackPrivate(element_, nullptr);
  }
  Close();
}

void ScopedAlsaMixer::Close() {
  if (mixer_) alsa_->MixerClose(mixer_);
  mixer_ = nullptr;
  element_ = nullptr;
}

void ScopedAlsaMixer::Refresh() {
  // Watches belong to the mixer being closed.
  watch_controllers_.clear();
  if (mixer_) {
    Close();
  } else {
    LOG(INFO) << "Opening mixer element \"" << mixer_element_name_
              << "\" on device \"" << mixer_device_name_ << "\"";
  }

  int err = alsa_->MixerOpen(&mixer_, 0);
  if (err < 0) {
    LOG(ERROR) << AlsaError(alsa_, "MixerOpen", err);
    mixer_ = nullptr;
    return;
  }
  err = alsa_->MixerAttach(mixer_, mixer_device_name_.c_str());
  if (err < 0) {
    LOG(ERROR) << AlsaError(alsa_, "MixerAttach", err);
    Close();
    return;
  }
  err = alsa_->MixerElementRegister(mixer_, nullptr, nullptr);
  if (err < 0) {
    LOG(ERROR) << AlsaAssertError(alsa_, "MixerElementRegister", err);
  }
  err = alsa_->MixerLoad(mixer_);
  if (err < 0) {
    LOG(ERROR) << AlsaError(alsa_, "MixerLoad", err);
    Close();
    return;
  }

  snd_mixer_selem_id_t* id = nullptr;
  err = alsa_->MixerSelemIdMalloc(&id);
  if (err < 0 || !id) {
    // The mixer stays open here but has no element, so WatchForEvents does nothing.
    LOG(ERROR) << AlsaAssertError(alsa_, "MixerSelemIdMalloc", err);
    return;
  }
  alsa_->MixerSelemIdSetIndex(id, 0);
  alsa_->MixerSelemIdSetName(id, mixer_element_name_.c_str());
  element_ = alsa_->MixerFindSelem(mixer_, id);
  if (!element_) {
    LOG(ERROR) << "Simple mixer control element \"" << mixer_element_name_
               << "\" not found.";
  }
  // The id served only the lookup and is freed whether or not the element was found.
  alsa_->MixerSelemIdFree(id);
}

void ScopedAlsaMixer::WatchForEvents(snd_mixer_elem_callback_t callback,
                                     void* private_data) {
  if (!callback || !element_) return;
  alsa_->MixerElemSetCallback(element_, callback);
  alsa_->MixerElemSetCallbackPrivate(element_, private_data);

  watch_controllers_.clear();
  int count = alsa_->MixerPollDescriptorsCount(mixer_);
  if (count <= 0) return;
  std::vector<pollfd> descriptors(static_cast<size_t>(count));
  // The second call returns how many entries it filled, and only those are watched; an error gives
  // a negative count and the loop is skipped.
  count = alsa_->MixerPollDescriptors(mixer_, descriptors.data(),
                                      static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) {
    auto controller =
        std::make_unique<base::MessagePumpForIO::FdWatchController>(
            FROM_HERE_WITH_EXPLICIT_FUNCTION("WatchForEvents"));
    base::CurrentIOThread::Get()->WatchFileDescriptor(
        descriptors[i].fd, /*persistent=*/true,
        base::MessagePumpForIO::WATCH_READ, controller.get(), this);
    watch_controllers_.push_back(std::move(controller));
  }
}

// With the pointer null, the destructor skips detaching the callback and WatchForEvents returns
// early.
void ScopedAlsaMixer::ForgetElement() { element_ = nullptr; }

void ScopedAlsaMixer::OnFileCanReadWithoutBlocking(int fd) {
  if (mixer_) alsa_->MixerHandleEvents(mixer_);
}

void ScopedAlsaMixer::OnFileCanWriteWithoutBlocking(int fd) {}

}  // namespace ondrel::media
