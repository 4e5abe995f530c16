/*
 * Forwards each call straight to libasound, so the rules on order and ownership are the library's
 * own. Two handle lifetimes run through it. A PCM handle is opened, configured through a hardware
 * and then a software parameter object, prepared, written or read, and closed. A mixer handle is
 * opened, attached to a card, registered, loaded, walked element by element, and closed. Nothing
 * here checks arguments, logs or retries: a failing int call hands back a negative code that the
 * caller must test and can turn into text with StrError. The extended class works on the same PCM
 * handles.
 */
#include "media/alsa/alsa_wrapper.h"

namespace ondrel::media {

// A card of -1 asks for the hints of all cards. On success the array ends with a null entry, which
// is how a caller finds its end while passing the entries to DeviceNameGetHint.
int AlsaWrapper::DeviceNameHint(int card, const char* iface, void*** hints) {
  return snd_device_name_hint(card, iface, hints);
}

// The id selects one field of the hint, such as NAME, DESC or IOID.
char* AlsaWrapper::DeviceNameGetHint(const void* hint, const char* id) {
  return snd_device_name_get_hint(hint, id);
}

int AlsaWrapper::DeviceNameFreeHint(void** hints) {
  return snd_device_name_free_hint(hints);
}

int AlsaWrapper::CardNext(int* rcard) { return snd_card_next(rcard); }

// A mode of 0 opens the device in blocking mode, so later writes and reads wait. SND_PCM_NONBLOCK
// makes them return -EAGAIN instead.
int AlsaWrapper::PcmOpen(snd_pcm_t** handle, const char* name,
                         snd_pcm_stream_t stream, int mode) {
  return snd_pcm_open(handle, name, stream, mode);
}

int AlsaWrapper::PcmClose(snd_pcm_t* handle) { return snd_pcm_close(handle); }

// Brings a configured device, or one stopped by an underrun, back to the state in which it accepts
// frames.
int AlsaWrapper::PcmPrepare(snd_pcm_t* handle) {
  return snd_pcm_prepare(handle);
}

// A drained device ends in the SETUP state, so writing again needs PcmPrepare first.
// MixerOutputStreamAlsa::Write tests for that state.
int AlsaWrapper::PcmDrain(snd_pcm_t* handle) { return snd_pcm_drain(handle); }

int AlsaWrapper::PcmDrop(snd_pcm_t* handle) { return snd_pcm_drop(handle); }

int AlsaWrapper::PcmDelay(snd_pcm_t* handle, snd_pcm_sframes_t* delay) {
  return snd_pcm_delay(handle, delay);
}

// Returns -EAGAIN while the hardware is still waking up, which is why TryResumeFromSuspend calls
// it in a loop with a sleep between the attempts.
int AlsaWrapper::PcmResume(snd_pcm_t* handle) { return snd_pcm_resume(handle); }

// Works only on a device configured for interleaved read/write access. The result is signed
// because it carries either a frame count or a negative error code.
snd_pcm_sframes_t AlsaWrapper::PcmWritei(snd_pcm_t* handle, const void* buffer,
                                         snd_pcm_uframes_t size) {
  return snd_pcm_writei(handle, buffer, size);
}

snd_pcm_sframes_t AlsaWrapper::PcmReadi(snd_pcm_t* handle, void* buffer,
                                        snd_pcm_uframes_t size) {
  return snd_pcm_readi(handle, buffer, size);
}

// Deals with -EINTR, -EPIPE (underrun or overrun) and -ESTRPIPE (suspended). A silent value of 0
// lets the library print the reason. The interrupted transfer is not repeated, so the caller must
// write its frames again.
int AlsaWrapper::PcmRecover(snd_pcm_t* handle, int err, int silent) {
  return snd_pcm_recover(handle, err, silent);
}

// Chooses and installs hardware and software parameters in one call. It is an alternative to the
// step by step calls below, not a preparation for them.
int AlsaWrapper::PcmSetParams(snd_pcm_t* handle, snd_pcm_format_t format,
                              snd_pcm_access_t access, unsigned int channels,
                              unsigned int rate, int soft_resample,
                              unsigned int latency) {
  return snd_pcm_set_params(handle, format, access, channels, rate,
                            soft_resample, latency);
}

// Reports the sizes in use, in frames, which matters after PcmSetParams because the caller gave
// that only a latency.
int AlsaWrapper::PcmGetParams(snd_pcm_t* handle, snd_pcm_uframes_t* buffer_size,
                              snd_pcm_uframes_t* period_size) {
  return snd_pcm_get_params(handle, buffer_size, period_size);
}

// Allocates the object only. It describes no device until PcmHwParamsAny or PcmHwParamsCurrent
// fills it.
int AlsaWrapper::PcmHwParamsMalloc(snd_pcm_hw_params_t** hw_params) {
  return snd_pcm_hw_params_malloc(hw_params);
}

int AlsaWrapper::PcmHwParamsAny(snd_pcm_t* handle,
                                snd_pcm_hw_params_t* hw_params) {
  return snd_pcm_hw_params_any(handle, hw_params);
}

int AlsaWrapper::PcmHwParamsCanResume(snd_pcm_hw_params_t* hw_params) {
  return snd_pcm_hw_params_can_resume(hw_params);
}

// Belongs before the choice of a rate: with resampling allowed, ALSA may accept rates that the
// hardware itself cannot run at.
int AlsaWrapper::PcmHwParamsSetRateResample(snd_pcm_t* handle,
                                            snd_pcm_hw_params_t* hw_params,
                                            unsigned int value) {
  return snd_pcm_hw_params_set_rate_resample(handle, hw_params, value);
}

// Succeeds even when the chosen rate differs from the wanted one. Asked for 50000 on a device that
// runs only at 48000, it returns success and leaves 48000 in the variable, so callers must compare
// the two.
int AlsaWrapper::PcmHwParamsSetRateNear(snd_pcm_t* handle,
                                        snd_pcm_hw_params_t* hw_params,
                                        unsigned int* rate, int* dir) {
  return snd_pcm_hw_params_set_rate_near(handle, hw_params, rate, dir);
}

int AlsaWrapper::PcmHwParamsTestFormat(snd_pcm_t* handle,
                                       snd_pcm_hw_params_t* hw_params,
                                       snd_pcm_format_t format) {
  return snd_pcm_hw_params_test_format(handle, hw_params, format);
}

// The result covers single samples, not frames. MixerOutputStreamAlsa asks for one sample and
// multiplies by the channel count: 2 bytes for S16 and two channels give 4 bytes a frame.
int AlsaWrapper::PcmFormatSize(snd_pcm_format_t format, size_t samples) {
  return snd_pcm_format_size(format, samples);
}

// Reads the lower limit that the object still permits, so the answer depends on the restrictions
// already applied to it.
int AlsaWrapper::PcmHwParamsGetChannelsMin(const snd_pcm_hw_params_t* hw_params,
                                           unsigned int* min_channels) {
  return snd_pcm_hw_params_get_channels_min(hw_params, min_channels);
}

int AlsaWrapper::PcmHwParamsGetChannelsMax(const snd_pcm_hw_params_t* hw_params,
                                           unsigned int* max_channels) {
  return snd_pcm_hw_params_get_channels_max(hw_params, max_channels);
}

// Each successful set call narrows what the object still allows. A failure can therefore come from
// an earlier choice that excludes this value, and not only from the device.
int AlsaWrapper::PcmHwParamsSetFormat(snd_pcm_t* handle,
                                      snd_pcm_hw_params_t* hw_params,
                                      snd_pcm_format_t format) {
  return snd_pcm_hw_params_set_format(handle, hw_params, format);
}

int AlsaWrapper::PcmHwParamsSetAccess(snd_pcm_t* handle,
                                      snd_pcm_hw_params_t* hw_params,
                                      snd_pcm_access_t access) {
  return snd_pcm_hw_params_set_access(handle, hw_params, access);
}

int AlsaWrapper::PcmHwParamsSetChannels(snd_pcm_t* handle,
                                        snd_pcm_hw_params_t* hw_params,
                                        unsigned int num_channels) {
  return snd_pcm_hw_params_set_channels(handle, hw_params, num_channels);
}

int AlsaWrapper::PcmHwParamsSetBufferSizeNear(snd_pcm_t* handle,
                                              snd_pcm_hw_params_t* hw_params,
                                              snd_pcm_uframes_t* buffer_size) {
  return snd_pcm_hw_params_set_buffer_size_near(handle, hw_params, buffer_size);
}

// When the buffer size has been fixed before, the period has to fit that choice, so swapping the
// two calls can change the sizes granted.
int AlsaWrapper::PcmHwParamsSetPeriodSizeNear(snd_pcm_t* handle,
                                              snd_pcm_hw_params_t* hw_params,
                                              snd_pcm_uframes_t* period_size,
                                              int* dir) {
  return snd_pcm_hw_params_set_period_size_near(handle, hw_params, period_size,
                                                dir);
}

// Leaves one single configuration in the object and puts it into force on the device. Software
// parameters can be read and set only after this step.
int AlsaWrapper::PcmHwParams(snd_pcm_t* handle,
                             snd_pcm_hw_params_t* hw_params) {
  return snd_pcm_hw_params(handle, hw_params);
}

// Releases the memory of the object only. The configuration installed on the device stays in
// force.
void AlsaWrapper::PcmHwParamsFree(snd_pcm_hw_params_t* hw_params) {
  snd_pcm_hw_params_free(hw_params);
}

int AlsaWrapper::PcmSwParamsMalloc(snd_pcm_sw_params_t** sw_params) {
  return snd_pcm_sw_params_malloc(sw_params);
}

// Loads the values now in force, so that a caller changes just the fields it cares about and
// installs the rest as they were.
int AlsaWrapper::PcmSwParamsCurrent(snd_pcm_t* handle,
                                    snd_pcm_sw_params_t* sw_params) {
  return snd_pcm_sw_params_current(handle, sw_params);
}

int AlsaWrapper::PcmSwParamsSetStartThreshold(
    snd_pcm_t* handle, snd_pcm_sw_params_t* sw_params,
    snd_pcm_uframes_t start_threshold) {
  return snd_pcm_sw_params_set_start_threshold(handle, sw_params,
                                               start_threshold);
}

// The parameter is named after a period, but any frame count can be passed: MixerOutputStreamAlsa
// gives its avail-min setting, which only defaults to the period.
int AlsaWrapper::PcmSwParamsSetAvailMin(snd_pcm_t* handle,
                                        snd_pcm_sw_params_t* sw_params,
                                        snd_pcm_uframes_t period_size) {
  return snd_pcm_sw_params_set_avail_min(handle, sw_params, period_size);
}

int AlsaWrapper::PcmSwParams(snd_pcm_t* handle,
                             snd_pcm_sw_params_t* sw_params) {
  return snd_pcm_sw_params(handle, sw_params);
}

void AlsaWrapper::PcmSwParamsFree(snd_pcm_sw_params_t* sw_params) {
  snd_pcm_sw_params_free(sw_params);
}

const char* AlsaWrapper::PcmName(snd_pcm_t* handle) {
  return snd_pcm_name(handle);
}

snd_pcm_sframes_t AlsaWrapper::PcmAvailUpdate(snd_pcm_t* handle) {
  return snd_pcm_avail_update(handle);
}

// MixerOutputStreamAlsa steers by this result: SETUP makes Write prepare the device, SUSPENDED
// permits a resume, and RUNNING makes Stop drain instead of drop.
snd_pcm_state_t AlsaWrapper::PcmState(snd_pcm_t* handle) {
  return snd_pcm_state(handle);
}

int AlsaWrapper::PcmStart(snd_pcm_t* handle) { return snd_pcm_start(handle); }

int AlsaWrapper::MixerOpen(snd_mixer_t** mixer, int mode) {
  return snd_mixer_open(mixer, mode);
}

int AlsaWrapper::MixerAttach(snd_mixer_t* mixer, const char* name) {
  return snd_mixer_attach(mixer, name);
}

// Registers the simple element class, on which the MixerSelem operations depend. It comes after
// MixerOpen and before MixerLoad.
int AlsaWrapper::MixerElementRegister(snd_mixer_t* mixer,
                                      struct snd_mixer_selem_regopt* options,
                                      snd_mixer_class_t** classp) {
  return snd_mixer_selem_register(mixer, options, classp);
}

void AlsaWrapper::MixerFree(snd_mixer_t* mixer) { snd_mixer_free(mixer); }

int AlsaWrapper::MixerDetach(snd_mixer_t* mixer, const char* name) {
  return snd_mixer_detach(mixer, name);
}

int AlsaWrapper::MixerClose(snd_mixer_t* mixer) {
  return snd_mixer_close(mixer);
}

int AlsaWrapper::MixerLoad(snd_mixer_t* mixer) { return snd_mixer_load(mixer); }

snd_mixer_elem_t* AlsaWrapper::MixerFirstElem(snd_mixer_t* mixer) {
  return snd_mixer_first_elem(mixer);
}

// Takes the element alone, without its mixer, so a walk needs the mixer only for MixerFirstElem.
snd_mixer_elem_t* AlsaWrapper::MixerNextElem(snd_mixer_elem_t* elem) {
  return snd_mixer_elem_next(elem);
}

int AlsaWrapper::MixerSelemIsActive(snd_mixer_elem_t* elem) {
  return snd_mixer_selem_is_active(elem);
}

const char* AlsaWrapper::MixerSelemName(snd_mixer_elem_t* elem) {
  return snd_mixer_selem_get_name(elem);
}

int AlsaWrapper::MixerSelemSetCaptureVolumeAll(snd_mixer_elem_t* elem,
                                               long value) {
  return snd_mixer_selem_set_capture_volume_all(elem, value);
}

int AlsaWrapper::MixerSelemGetCaptureVolume(
    snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t channel, long* value) {
  return snd_mixer_selem_get_capture_volume(elem, channel, value);
}

int AlsaWrapper::MixerSelemHasCaptureVolume(snd_mixer_elem_t* elem) {
  return snd_mixer_selem_has_capture_volume(elem);
}

int AlsaWrapper::MixerSelemGetCaptureVolumeRange(snd_mixer_elem_t* elem,
                                                 long* min, long* max) {
  return snd_mixer_selem_get_capture_volume_range(elem, min, max);
}

void* AlsaWrapper::MixerElemGetCallbackPrivate(const snd_mixer_elem_t* obj) {
  return snd_mixer_elem_get_callback_private(obj);
}

// The callback is a plain function pointer. An object that wants to be reached from it stores
// itself with MixerElemSetCallbackPrivate and is read back with MixerElemGetCallbackPrivate.
void AlsaWrapper::MixerElemSetCallback(snd_mixer_elem_t* obj,
                                       snd_mixer_elem_callback_t val) {
  snd_mixer_elem_set_callback(obj, val);
}

void AlsaWrapper::MixerElemSetCallbackPrivate(snd_mixer_elem_t* obj,
                                              void* val) {
  snd_mixer_elem_set_callback_private(obj, val);
}

snd_mixer_elem_t* AlsaWrapper::MixerFindSelem(snd_mixer_t* mixer,
                                              const snd_mixer_selem_id_t* id) {
  return snd_mixer_find_selem(mixer, id);
}

// Runs the element callbacks on the calling thread before it returns, so a callback must not
// expect a thread of its own.
int AlsaWrapper::MixerHandleEvents(snd_mixer_t* mixer) {
  return snd_mixer_handle_events(mixer);
}

int AlsaWrapper::MixerPollDescriptors(snd_mixer_t* mixer, struct pollfd* pfds,
                                      unsigned int space) {
  return snd_mixer_poll_descriptors(mixer, pfds, space);
}

int AlsaWrapper::MixerPollDescriptorsCount(snd_mixer_t* mixer) {
  return snd_mixer_poll_descriptors_count(mixer);
}

int AlsaWrapper::MixerSelemGetPlaybackSwitch(
    snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t channel, int* value) {
  return snd_mixer_selem_get_playback_switch(elem, channel, value);
}

int AlsaWrapper::MixerSelemGetPlaybackVolume(
    snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t channel, long* value) {
  return snd_mixer_selem_get_playback_volume(elem, channel, value);
}

int AlsaWrapper::MixerSelemGetPlaybackVolumeRange(snd_mixer_elem_t* elem,
                                                  long* min, long* max) {
  return snd_mixer_selem_get_playback_volume_range(elem, min, max);
}

int AlsaWrapper::MixerSelemAskPlaybackVolDb(snd_mixer_elem_t* elem, long value,
                                            long* db_value) {
  return snd_mixer_selem_ask_playback_vol_dB(elem, value, db_value);
}

// The arguments run the opposite way to MixerSelemAskPlaybackVolDb: decibels go in and the raw
// volume comes out. For -10 dB the caller passes -1000.
int AlsaWrapper::MixerSelemAskPlaybackDbVol(snd_mixer_elem_t* elem,
                                            long db_value, long* value) {
  return snd_mixer_selem_ask_playback_dB_vol(elem, db_value, /*dir=*/0, value);
}

int AlsaWrapper::MixerSelemHasPlaybackSwitch(snd_mixer_elem_t* elem) {
  return snd_mixer_selem_has_playback_switch(elem);
}

int AlsaWrapper::MixerSelemHasPlaybackVolume(snd_mixer_elem_t* elem) {
  return snd_mixer_selem_has_playback_volume(elem);
}

void AlsaWrapper::MixerSelemIdSetIndex(snd_mixer_selem_id_t* obj,
                                       unsigned int val) {
  snd_mixer_selem_id_set_index(obj, val);
}

// Name and index together form the key that MixerFindSelem looks up, so both should be set before
// the search.
void AlsaWrapper::MixerSelemIdSetName(snd_mixer_selem_id_t* obj,
                                      const char* val) {
  snd_mixer_selem_id_set_name(obj, val);
}

int AlsaWrapper::MixerSelemSetPlaybackSwitch(
    snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t channel, int value) {
  return snd_mixer_selem_set_playback_switch(elem, channel, value);
}

// Gives all channels the same value in one call, where MixerSelemSetPlaybackSwitch touches a
// single channel.
int AlsaWrapper::MixerSelemSetPlaybackSwitchAll(snd_mixer_elem_t* elem,
                                                int value) {
  return snd_mixer_selem_set_playback_switch_all(elem, value);
}

int AlsaWrapper::MixerSelemSetPlaybackVolumeAll(snd_mixer_elem_t* elem,
                                                long value) {
  return snd_mixer_selem_set_playback_volume_all(elem, value);
}

int AlsaWrapper::MixerSelemIdMalloc(snd_mixer_selem_id_t** ptr) {
  return snd_mixer_selem_id_malloc(ptr);
}

void AlsaWrapper::MixerSelemIdFree(snd_mixer_selem_id_t* obj) {
  snd_mixer_selem_id_free(obj);
}

// Accepts the negative codes just as the other calls return them. The text belongs to the library
// and must not be freed.
const char* AlsaWrapper::StrError(int errnum) { return snd_strerror(errnum); }

int AlsaWrapper::MixerSelemHasPlaybackChannel(
    snd_mixer_elem_t* elem, snd_mixer_selem_channel_id_t channel) {
  return snd_mixer_selem_has_playback_channel(elem, channel);
}

int ExtendedAlsaWrapper::PcmPause(snd_pcm_t* handle, int enable) {
  return snd_pcm_pause(handle, enable);
}

int ExtendedAlsaWrapper::PcmStatusMalloc(snd_pcm_status_t** ptr) {
  return snd_pcm_status_malloc(ptr);
}

void ExtendedAlsaWrapper::PcmStatusFree(snd_pcm_status_t* obj) {
  snd_pcm_status_free(obj);
}

// Overwrites the caller's status object with the state of this moment. The getters below read that
// object and not the device, so they see nothing newer until this is called again.
int ExtendedAlsaWrapper::PcmStatus(snd_pcm_t* handle,
                                   snd_pcm_status_t* status) {
  return snd_pcm_status(handle, status);
}

snd_pcm_sframes_t ExtendedAlsaWrapper::PcmStatusGetDelay(
    const snd_pcm_status_t* obj) {
  return snd_pcm_status_get_delay(obj);
}

snd_pcm_uframes_t ExtendedAlsaWrapper::PcmStatusGetAvail(
    const snd_pcm_status_t* obj) {
  return snd_pcm_status_get_avail(obj);
}

// MixerOutputStreamAlsa::UpdateRenderingDelay takes a stamp of zero seconds and zero nanoseconds
// as no stamp at all.
void ExtendedAlsaWrapper::PcmStatusGetHtstamp(const snd_pcm_status_t* obj,
                                              snd_htimestamp_t* ptr) {
  snd_pcm_status_get_htstamp(obj, ptr);
}

snd_pcm_state_t ExtendedAlsaWrapper::PcmStatusGetState(
    const snd_pcm_status_t* obj) {
  return snd_pcm_status_get_state(obj);
}

int ExtendedAlsaWrapper::PcmHwParamsCurrent(snd_pcm_t* handle,
                                            snd_pcm_hw_params_t* hw_params) {
  return snd_pcm_hw_params_current(handle, hw_params);
}

int ExtendedAlsaWrapper::PcmHwParamsCanPause(
    const snd_pcm_hw_params_t* hw_params) {
  return snd_pcm_hw_params_can_pause(hw_params);
}

// Only asks, without narrowing the object, so DetermineOutputRate can try several rates on the
// same parameters. A dir of 0 means exactly this rate.
int ExtendedAlsaWrapper::PcmHwParamsTestRate(snd_pcm_t* handle,
                                             snd_pcm_hw_params_t* hw_params,
                                             unsigned int rate, int dir) {
  return snd_pcm_hw_params_test_rate(handle, hw_params, rate, dir);
}

// Changes the parameter object only. The device follows once PcmSwParams installs it.
int ExtendedAlsaWrapper::PcmSwParamsSetTstampMode(
    snd_pcm_t* handle, snd_pcm_sw_params_t* sw_params, snd_pcm_tstamp_t mode) {
  return snd_pcm_sw_params_set_tstamp_mode(handle, sw_params, mode);
}

int ExtendedAlsaWrapper::PcmSwParamsSetTstampType(
    snd_pcm_t* handle, snd_pcm_sw_params_t* sw_params,
    snd_pcm_tstamp_type_t type) {
  return snd_pcm_sw_params_set_tstamp_type(handle, sw_params, type);
}

}  // namespace ondrel::media
