// AlsaWrapper: every libasound call of the dock audio goes through one of
// these objects, one virtual operation per library function, so that tests
// can replace the library with a mock (media/alsa/mock_alsa_wrapper.h).
// Each operation takes the library function's arguments in the same order
// and returns its result unchanged; the one exception is
// MixerSelemAskPlaybackDbVol, which always passes the direction 0.
//
// ExtendedAlsaWrapper adds the PCM status, pause and timestamp calls that
// the output stream needs. Neither class holds any state; each owner uses
// its wrapper on its own sequence.

#ifndef MEDIA_ALSA_ALSA_WRAPPER_H_
#define MEDIA_ALSA_ALSA_WRAPPER_H_

#include <alsa/asoundlib.h>

namespace ondrel::media {

class AlsaWrapper {
 public:
  AlsaWrapper() = default;
  // Copying is ruled out, so a wrapper is shared by pointer. This also keeps a mock from being
  // sliced down to the base class.
  AlsaWrapper(const AlsaWrapper&) = delete;
  AlsaWrapper& operator=(const AlsaWrapper&) = delete;
  // Virtual, so that a derived wrapper or a mock can be destroyed through a pointer to this class.
  virtual ~AlsaWrapper() = default;

  // Device enumeration.
  virtual int DeviceNameHint(int card, const char* iface, void*** hints);
  // The caller owns the returned string and releases it with free(). Null means that the hint
  // lacks the field.
  virtual char* DeviceNameGetHint(const void* hint, const char* id);
  // Takes the whole array from DeviceNameHint. Strings obtained from DeviceNameGetHint are
  // separate and are not released by it.
  virtual int DeviceNameFreeHint(void** hints);
  // Start with -1 to get the first card, then pass each result back in. The value becomes -1 again
  // after the last card.
  virtual int CardNext(int* rcard);

  // PCM.
  virtual int PcmOpen(snd_pcm_t** handle, const char* name,
                      snd_pcm_stream_t stream, int mode);
  // The handle must not be used after this call.
  virtual int PcmClose(snd_pcm_t* handle);
  virtual int PcmPrepare(snd_pcm_t* handle);
  // On a blocking handle this waits until the queued frames have been played.
  virtual int PcmDrain(snd_pcm_t* handle);
  // Stops at once and discards the frames still queued.
  virtual int PcmDrop(snd_pcm_t* handle);
  // The delay is in frames, so turning it into time needs the sample rate.
  virtual int PcmDelay(snd_pcm_t* handle, snd_pcm_sframes_t* delay);
  virtual int PcmResume(snd_pcm_t* handle);
  // The size counts frames, not samples: 1024 stereo samples are 512 frames. The result may be
  // smaller than the size, and the caller then writes the remainder.
  virtual snd_pcm_sframes_t PcmWritei(snd_pcm_t* handle, const void* buffer,
                                      snd_pcm_uframes_t size);
  // Returns the number of frames read or a negative code. The buffer must hold size frames of all
  // channels.
  virtual snd_pcm_sframes_t PcmReadi(snd_pcm_t* handle, void* buffer,
                                     snd_pcm_uframes_t size);
  // Pass the negative code of the call that failed. The result is 0 when the device is usable
  // again, or a negative code when it is not.
  virtual int PcmRecover(snd_pcm_t* handle, int err, int silent);
  // The latency is in microseconds. A soft_resample of 0 forbids resampling in the library.
  virtual int PcmSetParams(snd_pcm_t* handle, snd_pcm_format_t format,
                           snd_pcm_access_t access, unsigned int channels,
                           unsigned int rate, int soft_resample,
                           unsigned int latency);
  virtual int PcmGetParams(snd_pcm_t* handle, snd_pcm_uframes_t* buffer_size,
                           snd_pcm_uframes_t* period_size);
  // Pairs with PcmHwParamsFree, which the caller must also reach on its error paths.
  virtual int PcmHwParamsMalloc(snd_pcm_hw_params_t** hw_params);
  // Fills the object with everything the device can do, so it has to come before the set and test
  // calls and wipes out their earlier choices.
  virtual int PcmHwParamsAny(snd_pcm_t* handle, snd_pcm_hw_params_t* hw_params);
  // Non-zero when the hardware can resume after a suspend. The object must describe a chosen
  // configuration.
  virtual int PcmHwParamsCanResume(snd_pcm_hw_params_t* hw_params);
  virtual int PcmHwParamsSetRateResample(snd_pcm_t* handle,
                                         snd_pcm_hw_params_t* hw_params,
                                         unsigned int value);
  // The rate is the wish on entry and the choice on return.
  virtual int PcmHwParamsSetRateNear(snd_pcm_t* handle,
                                     snd_pcm_hw_params_t* hw_params,
                                     unsigned int* rate, int* dir);
  // 0 means supported, so the result must not be read as a boolean.
  virtual int PcmHwParamsTestFormat(snd_pcm_t* handle,
                                    snd_pcm_hw_params_t* hw_params,
                                    snd_pcm_format_t format);
  virtual int PcmFormatSize(snd_pcm_format_t format, size_t samples);
  virtual int PcmHwParamsGetChannelsMin(const snd_pcm_hw_params_t* hw_params,
                                        unsigned int* min_channels);
  virtual int PcmHwParamsGetChannelsMax(const snd_pcm_hw_params_t* hw_params,
                                        unsigned int* max_channels);
  virtual int PcmHwParamsSetFormat(snd_pcm_t* handle,
                                   snd_pcm_hw_params_t* hw_params,
                                   snd_pcm_format_t format);
  virtual int PcmHwParamsSetAccess(snd_pcm_t* handle,
                                   snd_pcm_hw_params_t* hw_params,
                                   snd_pcm_access_t access);
  virtual int PcmHwParamsSetChannels(snd_pcm_t* handle,
                                     snd_pcm_hw_params_t* hw_params,
                                     unsigned int num_channels);
  // The size is in frames. It is overwritten with the granted size, so a caller that wants to
  // compare keeps its own copy.
  virtual int PcmHwParamsSetBufferSizeNear(snd_pcm_t* handle,
                                           snd_pcm_hw_params_t* hw_params,
                                           snd_pcm_uframes_t* buffer_size);
  virtual int PcmHwParamsSetPeriodSizeNear(snd_pcm_t* handle,
                                           snd_pcm_hw_params_t* hw_params,
                                           snd_pcm_uframes_t* period_size,
                                           int* dir);
  // Installs the chosen parameters and also prepares the device.
  virtual int PcmHwParams(snd_pcm_t* handle, snd_pcm_hw_params_t* hw_params);
  virtual void PcmHwParamsFree(snd_pcm_hw_params_t* hw_params);
  virtual int PcmSwParamsMalloc(snd_pcm_sw_params_t** sw_params);
  virtual int PcmSwParamsCurrent(snd_pcm_t* handle,
                                 snd_pcm_sw_params_t* sw_params);
  // The number of queued frames at which playback starts by itself. With a threshold of 1024 in a
  // buffer of 1024 frames, sound begins once the buffer is full.
  virtual int PcmSwParamsSetStartThreshold(snd_pcm_t* handle,
                                           snd_pcm_sw_params_t* sw_params,
                                           snd_pcm_uframes_t start_threshold);
  // The number of free frames that must be available before a waiting writer is woken.
  virtual int PcmSwParamsSetAvailMin(snd_pcm_t* handle,
                                     snd_pcm_sw_params_t* sw_params,
                                     snd_pcm_uframes_t period_size);
  // Until this call the software settings exist only in the object.
  virtual int PcmSwParams(snd_pcm_t* handle, snd_pcm_sw_params_t* sw_params);
  virtual void PcmSwParamsFree(snd_pcm_sw_params_t* sw_params);
  // The string belongs to the handle and must not be freed.
  virtual const char* PcmName(snd_pcm_t* handle);
  // For playback, the number of frames that can be written now, or a negative code such as -EPIPE
  // after an underrun.
  virtual snd_pcm_sframes_t PcmAvailUpdate(snd_pcm_t* handle);
  virtual snd_pcm_state_t PcmState(snd_pcm_t* handle);
  virtual int PcmStart(snd_pcm_t* handle);

  // Mixer.
  virtual int MixerOpen(snd_mixer_t** mixer, int mode);
  // The name is that of a control device, for example hw:0.
  virtual int MixerAttach(snd_mixer_t* mixer, const char* name);
  virtual int MixerElementRegister(snd_mixer_t* mixer,
                                   struct snd_mixer_selem_regopt* options,
                                   snd_mixer_class_t** classp);
  // Unloads the elements, so element pointers taken before are no longer valid. The handle itself
  // still needs MixerClose.
  virtual void MixerFree(snd_mixer_t* mixer);
  virtual int MixerDetach(snd_mixer_t* mixer, const char* name);
  virtual int MixerClose(snd_mixer_t* mixer);
  // Reads in the elements. Before it there is nothing for MixerFirstElem or MixerFindSelem to
  // find.
  virtual int MixerLoad(snd_mixer_t* mixer);
  virtual snd_mixer_elem_t* MixerFirstElem(snd_mixer_t* mixer);
  // Null after the last element, which ends the walk.
  virtual snd_mixer_elem_t* MixerNextElem(snd_mixer_elem_t* elem);
  virtual int MixerSelemIsActive(snd_mixer_elem_t* elem);
  virtual const char* MixerSelemName(snd_mixer_elem_t* elem);
  // The value is a raw step inside the range that MixerSelemGetCaptureVolumeRange reports, not a
  // percentage.
  virtual int MixerSelemSetCaptureVolumeAll(snd_mixer_elem_t* elem, long value);
  virtual int MixerSelemGetCaptureVolume(snd_mixer_elem_t* elem,
                                         snd_mixer_selem_channel_id_t channel,
                                         long* value);
  virtual int MixerSelemHasCaptureVolume(snd_mixer_elem_t* elem);
  virtual int MixerSelemGetCaptureVolumeRange(snd_mixer_elem_t* elem, long* min,
                                              long* max);
  virtual void* MixerElemGetCallbackPrivate(const snd_mixer_elem_t* obj);
  virtual void MixerElemSetCallback(snd_mixer_elem_t* obj,
                                    snd_mixer_elem_callback_t val);
  // Stores the pointer without taking ownership, so the object behind it must outlive its use in
  // callbacks.
  virtual void MixerElemSetCallbackPrivate(snd_mixer_elem_t* obj, void* val);
  // Null when no element matches. The mixer owns the element that is returned.
  virtual snd_mixer_elem_t* MixerFindSelem(snd_mixer_t* mixer,
                                           const snd_mixer_selem_id_t* id);
  virtual int MixerHandleEvents(snd_mixer_t* mixer);
  // Fills at most space entries and returns how many it filled. Size the array with
  // MixerPollDescriptorsCount.
  virtual int MixerPollDescriptors(snd_mixer_t* mixer, struct pollfd* pfds,
                                   unsigned int space);
  virtual int MixerPollDescriptorsCount(snd_mixer_t* mixer);
  // Stores 0 for a muted channel and 1 for an audible one.
  virtual int MixerSelemGetPlaybackSwitch(snd_mixer_elem_t* elem,
                                          snd_mixer_selem_channel_id_t channel,
                                          int* value);
  virtual int MixerSelemGetPlaybackVolume(snd_mixer_elem_t* elem,
                                          snd_mixer_selem_channel_id_t channel,
                                          long* value);
  virtual int MixerSelemGetPlaybackVolumeRange(snd_mixer_elem_t* elem,
                                               long* min, long* max);
  // Decibels are counted in hundredths: -600 stands for -6 dB.
  virtual int MixerSelemAskPlaybackVolDb(snd_mixer_elem_t* elem, long value,
                                         long* db_value);
  // Always asks with the direction 0 (the nearest raw value).
  virtual int MixerSelemAskPlaybackDbVol(snd_mixer_elem_t* elem, long db_value,
                                         long* value);
  virtual int MixerSelemHasPlaybackSwitch(snd_mixer_elem_t* elem);
  virtual int MixerSelemHasPlaybackVolume(snd_mixer_elem_t* elem);
  // Tells apart elements that share a name. The first one has index 0.
  virtual void MixerSelemIdSetIndex(snd_mixer_selem_id_t* obj,
                                    unsigned int val);
  virtual void MixerSelemIdSetName(snd_mixer_selem_id_t* obj, const char* val);
  virtual int MixerSelemSetPlaybackSwitch(snd_mixer_elem_t* elem,
                                          snd_mixer_selem_channel_id_t channel,
                                          int value);
  virtual int MixerSelemSetPlaybackSwitchAll(snd_mixer_elem_t* elem, int value);
  virtual int MixerSelemSetPlaybackVolumeAll(snd_mixer_elem_t* elem,
                                             long value);
  // Pairs with MixerSelemIdFree.
  virtual int MixerSelemIdMalloc(snd_mixer_selem_id_t** ptr);
  virtual void MixerSelemIdFree(snd_mixer_selem_id_t* obj);

  // The text of an ALSA error code, for log lines.
  virtual const char* StrError(int errnum);

  // Whether the element has a playback channel of this number (its
  // channels are numbered from 0 without gaps).
  virtual int MixerSelemHasPlaybackChannel(
      snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t channel);
};

// It can be passed wherever an AlsaWrapper is expected. MixerOutputStreamAlsa holds this type
// because it tests rates, sets timestamps and reads the status.
class ExtendedAlsaWrapper : public AlsaWrapper {
 public:
  ExtendedAlsaWrapper() = default;
  ~ExtendedAlsaWrapper() override = default;

  // Pauses with 1 and continues with 0. Ask PcmHwParamsCanPause first, as not all hardware
  // supports it.
  virtual int PcmPause(snd_pcm_t* handle, int enable);
  // Pairs with PcmStatusFree. One object can be refilled many times, as the output stream does
  // after its writes.
  virtual int PcmStatusMalloc(snd_pcm_status_t** ptr);
  virtual void PcmStatusFree(snd_pcm_status_t* obj);
  // Takes state, delay and timestamp together, so that the values read from one object belong to
  // the same moment.
  virtual int PcmStatus(snd_pcm_t* handle, snd_pcm_status_t* status);
  virtual snd_pcm_sframes_t PcmStatusGetDelay(const snd_pcm_status_t* obj);
  virtual snd_pcm_uframes_t PcmStatusGetAvail(const snd_pcm_status_t* obj);
  virtual void PcmStatusGetHtstamp(const snd_pcm_status_t* obj,
                                   snd_htimestamp_t* ptr);
  virtual snd_pcm_state_t PcmStatusGetState(const snd_pcm_status_t* obj);
  virtual int PcmHwParamsCurrent(snd_pcm_t* handle,
                                 snd_pcm_hw_params_t* hw_params);
  virtual int PcmHwParamsCanPause(const snd_pcm_hw_params_t* hw_params);
  virtual int PcmHwParamsTestRate(snd_pcm_t* handle,
                                  snd_pcm_hw_params_t* hw_params,
                                  unsigned int rate, int dir);
  virtual int PcmSwParamsSetTstampMode(snd_pcm_t* handle,
                                       snd_pcm_sw_params_t* sw_params,
                                       snd_pcm_tstamp_t mode);
  // Selects the clock of the timestamps. Times are comparable only with others taken from the same
  // clock.
  virtual int PcmSwParamsSetTstampType(snd_pcm_t* handle,
                                       snd_pcm_sw_params_t* sw_params,
                                       snd_pcm_tstamp_type_t type);
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_ALSA_WRAPPER_H_
