// MockAlsaWrapper: a gmock stand-in for libasound, for tables of ALSA
// errors that no device produces on demand.

#ifndef MEDIA_ALSA_MOCK_ALSA_WRAPPER_H_
#define MEDIA_ALSA_MOCK_ALSA_WRAPPER_H_

#include "gmock/gmock.h"
#include "media/alsa/alsa_wrapper.h"

namespace ondrel::media {

// Lets a test script each ALSA call and its result, with no sound hardware involved. A method with
// no action set returns gmock's default for its type: 0 for numbers, null for pointers, the zero
// enumerator for enums. ALSA reads 0 from most calls as success, so an unscripted device appears
// to work, but output arguments stay unwritten. A test therefore scripts only the failures it
// wants, plus the handles and values that the code under test reads back. StrError is the
// exception, as the constructor gives it a real default.
class MockAlsaWrapper : public ExtendedAlsaWrapper {
 public:
  // Runs before a test can add its own ON_CALL or EXPECT_CALL; gmock prefers the newest match, so
  // a test can still replace the default set here.
  MockAlsaWrapper();
  // gmock verifies outstanding expectations when the mock is destroyed, so the mock has to be
  // destroyed before the test ends for missed calls to be reported there.
  ~MockAlsaWrapper() override;

  // By default reports success and leaves the hint list pointer as the caller set it; a test of
  // enumeration must fill the third argument.
  MOCK_METHOD(int, DeviceNameHint, (int, const char*, void***), (override));
  // In ALSA the returned string is heap memory that the caller frees, so an action should return a
  // malloc-style copy, not a literal. The null default means the hint is absent.
  MOCK_METHOD(char*, DeviceNameGetHint, (const void*, const char*), (override));
  MOCK_METHOD(int, DeviceNameFreeHint, (void**), (override));
  // ALSA starts from card -1 and writes -1 after the last card. The default leaves the value
  // alone, so a loop that starts at -1 sees no cards.
  MOCK_METHOD(int, CardNext, (int*), (override));
  // Returns 0 without storing a handle, so code that goes on to use or compare the handle needs an
  // action that sets argument 0.
  MOCK_METHOD(int, PcmOpen, (snd_pcm_t**, const char*, snd_pcm_stream_t, int),
              (override));
  MOCK_METHOD(int, PcmClose, (snd_pcm_t*), (override));
  MOCK_METHOD(int, PcmPrepare, (snd_pcm_t*), (override));
  MOCK_METHOD(int, PcmDrain, (snd_pcm_t*), (override));
  MOCK_METHOD(int, PcmDrop, (snd_pcm_t*), (override));
  // The delay is a separate output from the status: a 0 return with no action leaves the caller's
  // frame count unchanged.
  MOCK_METHOD(int, PcmDelay, (snd_pcm_t*, snd_pcm_sframes_t*), (override));
  MOCK_METHOD(int, PcmResume, (snd_pcm_t*), (override));
  // Returns frames written or a negative error code. The default 0 means no progress, so a loop
  // that writes until its data is gone needs an action returning a positive count.
  MOCK_METHOD(snd_pcm_sframes_t, PcmWritei,
              (snd_pcm_t*, const void*, snd_pcm_uframes_t), (override));
  MOCK_METHOD(snd_pcm_sframes_t, PcmReadi,
              (snd_pcm_t*, void*, snd_pcm_uframes_t), (override));
  // The default 0 claims that the stream recovered; a test of a fatal error must return a negative
  // code here as well as from the call that failed.
  MOCK_METHOD(int, PcmRecover, (snd_pcm_t*, int, int), (override));
  MOCK_METHOD(int, PcmSetParams,
              (snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned int,
               unsigned int, int, unsigned int),
              (override));
  // Buffer size and period size come back through the two pointers, both unwritten unless an
  // action sets them.
  MOCK_METHOD(int, PcmGetParams,
              (snd_pcm_t*, snd_pcm_uframes_t*, snd_pcm_uframes_t*), (override));
  MOCK_METHOD(int, PcmHwParamsMalloc, (snd_pcm_hw_params_t**), (override));
  MOCK_METHOD(int, PcmHwParamsAny, (snd_pcm_t*, snd_pcm_hw_params_t*),
              (override));
  // A yes-or-no query where 0 means no, so by default the hardware cannot resume after a suspend.
  MOCK_METHOD(int, PcmHwParamsCanResume, (snd_pcm_hw_params_t*), (override));
  MOCK_METHOD(int, PcmHwParamsSetRateResample,
              (snd_pcm_t*, snd_pcm_hw_params_t*, unsigned int), (override));
  // The rate is both request and answer. Left untouched by default, it looks as if the device
  // granted exactly the rate asked for.
  MOCK_METHOD(int, PcmHwParamsSetRateNear,
              (snd_pcm_t*, snd_pcm_hw_params_t*, unsigned int*, int*),
              (override));
  // Here 0 means supported, so by default every format passes; rejecting one takes a negative
  // return matched on the format argument.
  MOCK_METHOD(int, PcmHwParamsTestFormat,
              (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_format_t), (override));
  // A size in bytes for the given number of samples, not a status: the default 0 is unusable as a
  // divisor or a buffer length.
  MOCK_METHOD(int, PcmFormatSize, (snd_pcm_format_t, size_t), (override));
  MOCK_METHOD(int, PcmHwParamsGetChannelsMin,
              (const snd_pcm_hw_params_t*, unsigned int*), (override));
  MOCK_METHOD(int, PcmHwParamsGetChannelsMax,
              (const snd_pcm_hw_params_t*, unsigned int*), (override));
  MOCK_METHOD(int, PcmHwParamsSetFormat,
              (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_format_t), (override));
  MOCK_METHOD(int, PcmHwParamsSetAccess,
              (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_access_t), (override));
  MOCK_METHOD(int, PcmHwParamsSetChannels,
              (snd_pcm_t*, snd_pcm_hw_params_t*, unsigned int), (override));
  MOCK_METHOD(int, PcmHwParamsSetBufferSizeNear,
              (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*),
              (override));
  MOCK_METHOD(int, PcmHwParamsSetPeriodSizeNear,
              (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*),
              (override));
  MOCK_METHOD(int, PcmHwParams, (snd_pcm_t*, snd_pcm_hw_params_t*), (override));
  // Frees nothing by default, so whatever an action handed out from PcmHwParamsMalloc remains the
  // test's to release.
  MOCK_METHOD(void, PcmHwParamsFree, (snd_pcm_hw_params_t*), (override));
  MOCK_METHOD(int, PcmSwParamsMalloc, (snd_pcm_sw_params_t**), (override));
  MOCK_METHOD(int, PcmSwParamsCurrent, (snd_pcm_t*, snd_pcm_sw_params_t*),
              (override));
  MOCK_METHOD(int, PcmSwParamsSetStartThreshold,
              (snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t),
              (override));
  MOCK_METHOD(int, PcmSwParamsSetAvailMin,
              (snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t),
              (override));
  MOCK_METHOD(int, PcmSwParams, (snd_pcm_t*, snd_pcm_sw_params_t*), (override));
  MOCK_METHOD(void, PcmSwParamsFree, (snd_pcm_sw_params_t*), (override));
  // Null by default, unlike StrError, so code that prints the name needs an action returning a
  // string.
  MOCK_METHOD(const char*, PcmName, (snd_pcm_t*), (override));
  // The default 0 means no frames available, which is not an error but can keep a caller waiting.
  MOCK_METHOD(snd_pcm_sframes_t, PcmAvailUpdate, (snd_pcm_t*), (override));
  // The default is the zero enumerator, SND_PCM_STATE_OPEN: opened but not yet set up. Tests of a
  // running, suspended or underrun stream must set the state.
  MOCK_METHOD(snd_pcm_state_t, PcmState, (snd_pcm_t*), (override));
  MOCK_METHOD(int, PcmStart, (snd_pcm_t*), (override));
  MOCK_METHOD(int, MixerOpen, (snd_mixer_t**, int), (override));
  MOCK_METHOD(int, MixerAttach, (snd_mixer_t*, const char*), (override));
  MOCK_METHOD(int, MixerElementRegister,
              (snd_mixer_t*, struct snd_mixer_selem_regopt*,
               snd_mixer_class_t**),
              (override));
  MOCK_METHOD(void, MixerFree, (snd_mixer_t*), (override));
  MOCK_METHOD(int, MixerDetach, (snd_mixer_t*, const char*), (override));
  MOCK_METHOD(int, MixerClose, (snd_mixer_t*), (override));
  MOCK_METHOD(int, MixerLoad, (snd_mixer_t*), (override));
  // Null ends an element walk, so by default the mixer looks empty; a test chains elements by
  // scripting this and MixerNextElem together.
  MOCK_METHOD(snd_mixer_elem_t*, MixerFirstElem, (snd_mixer_t*), (override));
  MOCK_METHOD(snd_mixer_elem_t*, MixerNextElem, (snd_mixer_elem_t*),
              (override));
  MOCK_METHOD(int, MixerSelemIsActive, (snd_mixer_elem_t*), (override));
  MOCK_METHOD(const char*, MixerSelemName, (snd_mixer_elem_t*), (override));
  MOCK_METHOD(int, MixerSelemSetCaptureVolumeAll, (snd_mixer_elem_t*, long),
              (override));
  MOCK_METHOD(int, MixerSelemGetCaptureVolume,
              (snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*),
              (override));
  MOCK_METHOD(int, MixerSelemHasCaptureVolume, (snd_mixer_elem_t*), (override));
  MOCK_METHOD(int, MixerSelemGetCaptureVolumeRange,
              (snd_mixer_elem_t*, long*, long*), (override));
  // Not linked to MixerElemSetCallbackPrivate: a pointer passed there is not kept, and this
  // returns null until a test scripts it.
  MOCK_METHOD(void*, MixerElemGetCallbackPrivate, (const snd_mixer_elem_t*),
              (override));
  // The callback is dropped by default. To simulate a volume or mute change, save this argument in
  // an action and call it from the test.
  MOCK_METHOD(void, MixerElemSetCallback,
              (snd_mixer_elem_t*, snd_mixer_elem_callback_t), (override));
  MOCK_METHOD(void, MixerElemSetCallbackPrivate, (snd_mixer_elem_t*, void*),
              (override));
  MOCK_METHOD(snd_mixer_elem_t*, MixerFindSelem,
              (snd_mixer_t*, const snd_mixer_selem_id_t*), (override));
  // Returns 0 without invoking any element callback.
  MOCK_METHOD(int, MixerHandleEvents, (snd_mixer_t*), (override));
  MOCK_METHOD(int, MixerPollDescriptors,
              (snd_mixer_t*, struct pollfd*, unsigned int), (override));
  // The default 0 gives the caller no descriptors to watch, so no mixer events arrive through
  // polling.
  MOCK_METHOD(int, MixerPollDescriptorsCount, (snd_mixer_t*), (override));
  MOCK_METHOD(int, MixerSelemGetPlaybackSwitch,
              (snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, int*),
              (override));
  MOCK_METHOD(int, MixerSelemGetPlaybackVolume,
              (snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*),
              (override));
  MOCK_METHOD(int, MixerSelemGetPlaybackVolumeRange,
              (snd_mixer_elem_t*, long*, long*), (override));
  // ALSA counts decibels in hundredths, so -600 stands for -6 dB. This maps a volume step to that
  // scale; the next method maps back, and the two are scripted independently.
  MOCK_METHOD(int, MixerSelemAskPlaybackVolDb, (snd_mixer_elem_t*, long, long*),
              (override));
  MOCK_METHOD(int, MixerSelemAskPlaybackDbVol, (snd_mixer_elem_t*, long, long*),
              (override));
  MOCK_METHOD(int, MixerSelemHasPlaybackSwitch, (snd_mixer_elem_t*),
              (override));
  // By default 0, so an element has no playback volume, and a search for a usable volume control
  // passes it over.
  MOCK_METHOD(int, MixerSelemHasPlaybackVolume, (snd_mixer_elem_t*),
              (override));
  MOCK_METHOD(void, MixerSelemIdSetIndex, (snd_mixer_selem_id_t*, unsigned int),
              (override));
  MOCK_METHOD(void, MixerSelemIdSetName, (snd_mixer_selem_id_t*, const char*),
              (override));
  // For the last argument, 0 mutes the channel and 1 lets it sound.
  MOCK_METHOD(int, MixerSelemSetPlaybackSwitch,
              (snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, int),
              (override));
  MOCK_METHOD(int, MixerSelemSetPlaybackSwitchAll, (snd_mixer_elem_t*, int),
              (override));
  MOCK_METHOD(int, MixerSelemSetPlaybackVolumeAll, (snd_mixer_elem_t*, long),
              (override));
  MOCK_METHOD(int, MixerSelemIdMalloc, (snd_mixer_selem_id_t**), (override));
  MOCK_METHOD(void, MixerSelemIdFree, (snd_mixer_selem_id_t*), (override));
  // The one method with a real default: an expectation without its own action still yields
  // libasound's text for the error code.
  MOCK_METHOD(const char*, StrError, (int), (override));
  MOCK_METHOD(int, MixerSelemHasPlaybackChannel,
              (snd_mixer_elem_t*, snd_mixer_selem_channel_id_t), (override));
  // The second argument is 1 to pause and 0 to resume, so matching on it lets a test fail just one
  // direction.
  MOCK_METHOD(int, PcmPause, (snd_pcm_t*, int), (override));
  MOCK_METHOD(int, PcmStatusMalloc, (snd_pcm_status_t**), (override));
  MOCK_METHOD(void, PcmStatusFree, (snd_pcm_status_t*), (override));
  // Fills nothing by default; the PcmStatusGet methods are mocked separately and do not reflect
  // this call.
  MOCK_METHOD(int, PcmStatus, (snd_pcm_t*, snd_pcm_status_t*), (override));
  MOCK_METHOD(snd_pcm_sframes_t, PcmStatusGetDelay, (const snd_pcm_status_t*),
              (override));
  MOCK_METHOD(snd_pcm_uframes_t, PcmStatusGetAvail, (const snd_pcm_status_t*),
              (override));
  MOCK_METHOD(void, PcmStatusGetHtstamp,
              (const snd_pcm_status_t*, snd_htimestamp_t*), (override));
  MOCK_METHOD(snd_pcm_state_t, PcmStatusGetState, (const snd_pcm_status_t*),
              (override));
  MOCK_METHOD(int, PcmHwParamsCurrent, (snd_pcm_t*, snd_pcm_hw_params_t*),
              (override));
  MOCK_METHOD(int, PcmHwParamsCanPause, (const snd_pcm_hw_params_t*),
              (override));
  // As with formats, 0 means the rate is supported, so a device with limited rates needs negative
  // returns for the others.
  MOCK_METHOD(int, PcmHwParamsTestRate,
              (snd_pcm_t*, snd_pcm_hw_params_t*, unsigned int, int),
              (override));
  MOCK_METHOD(int, PcmSwParamsSetTstampMode,
              (snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_tstamp_t), (override));
  MOCK_METHOD(int, PcmSwParamsSetTstampType,
              (snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_tstamp_type_t),
              (override));
};

}  // namespace ondrel::media

// The nice mock's vtable and the ninety mocked methods it names are made
// once, in mock_alsa_wrapper.cc, rather than in every test that makes one:
// that alone took most of each test file's compile time.
extern template class testing::NiceMock<ondrel::media::MockAlsaWrapper>;

#endif  // MEDIA_ALSA_MOCK_ALSA_WRAPPER_H_
