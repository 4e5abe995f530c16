// "teststand" PCM plugin: a playback device for machines without a sound
// card. It takes the sample formats, rates, channel counts and buffer
// limits its configuration allows, consumes the frames at the pace of the
// monotonic clock (a timer wakes blocked writers every period), so that the
// stream runs, reports a delay and a timestamp, and underruns when starved
// like a real device. Underruns can also be injected at chosen positions.
//
//   pcm.dock_s16 {
//     type teststand
//     formats [ S16_LE ]       # default FLOAT_LE S32_LE S16_LE U8
//     rates [ 48000 ]          # a list, or rate_min/rate_max (8000-192000)
//     channels_min 1           # default 1
//     channels_max 2           # default 8
//     buffer_bytes_min 4096    # limits of the buffer and period, in bytes
//     buffer_bytes_max 65536
//     period_bytes_min 64
//     period_bytes_max 65536
//     speed 1                  # how many times faster than real time
//     detect_underruns true    # false: a starved device waits for data
//     underrun_at [ 0 4096 ]   # frames written since open at which a
//                              # write fails with an underrun, once each
//                              # (-1: never)
//     extra_delay 0            # frames of latency beyond the buffer
//   }

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "testing/alsa/plugin_config.h"

namespace teststand {
namespace {

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

class Device {
 public:
  snd_pcm_ioplug_t io{};

  int Configure(snd_config_t* conf);
  int Open(const char* name, snd_pcm_stream_t stream, int mode);
  int SetConstraints();
  void Close();

  int Start();
  snd_pcm_sframes_t Pointer();
  snd_pcm_sframes_t Transfer(snd_pcm_uframes_t size);
  int Prepare();
  int SwParams(snd_pcm_sw_params_t* params);
  int Delay(snd_pcm_sframes_t* delay);
  int PollRevents(pollfd* pfd, unsigned nfds, unsigned short* revents);

 private:
  // Moves the played position on by the time passed; false on an
  // underrun.
  bool Advance();
  int Underrun();

  // Configuration.
  std::vector<unsigned> formats_ = {SND_PCM_FORMAT_FLOAT_LE,
                                    SND_PCM_FORMAT_S32_LE,
                                    SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_U8};
  std::vector<unsigned> rates_;
  long rate_min_ = 8000, rate_max_ = 192000;
  long channels_min_ = 1, channels_max_ = 8;
  long buffer_bytes_min_ = 64, buffer_bytes_max_ = 4 << 20;
  long period_bytes_min_ = 32, period_bytes_max_ = 2 << 20;
  long speed_ = 1;
  bool detect_underruns_ = true;
  std::deque<long> underrun_at_;
  long extra_delay_ = 0;

  // Run state. Positions count frames since the last prepare.
  int timer_fd_ = -1;
  uint64_t queued_ = 0;
  uint64_t played_ = 0;
  int64_t last_ns_ = 0;
  int64_t carry_ = 0;  // Frame fractions, in frames x 1e9.
  uint64_t written_since_open_ = 0;
  uint64_t boundary_ = 1;
  snd_pcm_uframes_t avail_min_ = 1;
};

int Device::Configure(snd_config_t* conf) {
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    std::string id = IdOf(n);
    int err = 0;
    std::vector<long> numbers;
    if (id == "comment" || id == "type" || id == "hint") continue;
    if (id == "formats") {
      std::vector<std::string> lists, names;
      err = ReadStringList(n, &lists);
      // Also "S16_LE S32_LE" in one string, as a device argument gives it.
      for (const std::string& list : lists) {
        size_t at = 0;
        while ((at = list.find_first_not_of(" ,", at)) != std::string::npos) {
          size_t end = list.find_first_of(" ,", at);
          names.push_back(list.substr(at, end - at));
          at = end;
        }
      }
      formats_.clear();
      for (const std::string& name : names) {
        snd_pcm_format_t format = snd_pcm_format_value(name.c_str());
        if (format == SND_PCM_FORMAT_UNKNOWN) {
          SNDERR("Unknown format %s", name.c_str());
          return -EINVAL;
        }
        formats_.push_back(format);
      }
    } else if (id == "rates") {
      err = ReadLongList(n, &numbers);
      rates_.assign(numbers.begin(), numbers.end());
      std::sort(rates_.begin(), rates_.end());
    } else if (id == "rate_min") {
      err = ReadLong(n, &rate_min_);
    } else if (id == "rate_max") {
      err = ReadLong(n, &rate_max_);
    } else if (id == "channels_min") {
      err = ReadLong(n, &channels_min_);
    } else if (id == "channels_max") {
      err = ReadLong(n, &channels_max_);
    } else if (id == "buffer_bytes_min") {
      err = ReadLong(n, &buffer_bytes_min_);
    } else if (id == "buffer_bytes_max") {
      err = ReadLong(n, &buffer_bytes_max_);
    } else if (id == "period_bytes_min") {
      err = ReadLong(n, &period_bytes_min_);
    } else if (id == "period_bytes_max") {
      err = ReadLong(n, &period_bytes_max_);
    } else if (id == "speed") {
      err = ReadLong(n, &speed_);
      if (!err && speed_ < 1) err = -EINVAL;
    } else if (id == "detect_underruns") {
      err = ReadBool(n, &detect_underruns_);
    } else if (id == "underrun_at") {
      err = ReadLongList(n, &numbers);
      std::sort(numbers.begin(), numbers.end());
      for (long at : numbers) {
        if (at >= 0) underrun_at_.push_back(at);  // -1: none.
      }
    } else if (id == "extra_delay") {
      err = ReadLong(n, &extra_delay_);
    } else {
      SNDERR("Unknown field %s", id.c_str());
      err = -EINVAL;
    }
    if (err < 0) return err;
  }
  if (formats_.empty() || channels_min_ < 1 || channels_min_ > channels_max_ ||
      rate_min_ > rate_max_) {
    SNDERR("teststand: empty format, rate or channel range");
    return -EINVAL;
  }
  return 0;
}

int Device::SetConstraints() {
  static const unsigned kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  int err =
      snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_FORMAT,
                                        formats_.size(), formats_.data());
  }
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_CHANNELS,
                                          channels_min_, channels_max_);
  }
  if (err >= 0) {
    err = rates_.empty()
              ? snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_RATE,
                                                rate_min_, rate_max_)
              : snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_RATE,
                                              rates_.size(), rates_.data());
  }
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_BUFFER_BYTES,
                                          buffer_bytes_min_, buffer_bytes_max_);
  }
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                          period_bytes_min_, period_bytes_max_);
  }
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIODS, 2,
                                          1024);
  }
  return err;
}

int Device::Open(const char* name, snd_pcm_stream_t stream, int mode) {
  if (stream != SND_PCM_STREAM_PLAYBACK) {
    SNDERR("teststand plays only");
    return -EINVAL;
  }
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd_ < 0) return -errno;
  io.version = SND_PCM_IOPLUG_VERSION;
  io.name = "Teststand playback";
  // The position is reported up to the boundary rather than the buffer
  // size, so that a whole buffer played between two looks is not mistaken
  // for no progress.
  io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  io.poll_fd = timer_fd_;
  io.poll_events = POLLIN;
  io.mmap_rw = 0;
  return snd_pcm_ioplug_create(&io, name, stream, mode);
}

void Device::Close() {
  if (timer_fd_ >= 0) close(timer_fd_);
  timer_fd_ = -1;
}

int Device::Prepare() {
  queued_ = played_ = 0;
  // libasound's own boundary: the largest power-of-two multiple of the
  // buffer size that its pointer arithmetic keeps in range.
  boundary_ = io.buffer_size;
  while (boundary_ * 2 <= LONG_MAX - io.buffer_size) boundary_ *= 2;
  carry_ = 0;
  // The timer ticks every period (sped up with the device) from now on;
  // each tick lets a blocked writer look at the space again.
  int64_t period_ns = 1000000000LL * static_cast<int64_t>(io.period_size) /
                      static_cast<int64_t>(io.rate) / speed_;
  period_ns = std::max<int64_t>(period_ns, 100000);
  itimerspec spec{};
  spec.it_value.tv_sec = period_ns / 1000000000;
  spec.it_value.tv_nsec = period_ns % 1000000000;
  spec.it_interval = spec.it_value;
  if (timerfd_settime(timer_fd_, 0, &spec, nullptr) != 0) return -errno;
  return 0;
}

int Device::Start() {
  last_ns_ = NowNs();
  carry_ = 0;
  return 0;
}

bool Device::Advance() {
  if (io.state != SND_PCM_STATE_RUNNING && io.state != SND_PCM_STATE_DRAINING) {
    return true;
  }
  int64_t now = NowNs();
  carry_ += (now - last_ns_) * static_cast<int64_t>(io.rate) * speed_;
  last_ns_ = now;
  uint64_t frames = static_cast<uint64_t>(carry_ / 1000000000);
  carry_ %= 1000000000;
  if (played_ + frames <= queued_) {
    played_ += frames;
    return true;
  }
  played_ = queued_;
  // Draining ends at the last frame; a running stream that ran dry has
  // underrun, unless the device is told to wait for data instead.
  return io.state == SND_PCM_STATE_DRAINING || !detect_underruns_;
}

int Device::Underrun() {
  snd_pcm_ioplug_set_state(&io, SND_PCM_STATE_XRUN);
  return -EPIPE;
}

snd_pcm_sframes_t Device::Pointer() {
  if (!Advance()) return Underrun();
  return static_cast<snd_pcm_sframes_t>(played_ % boundary_);
}

snd_pcm_sframes_t Device::Transfer(snd_pcm_uframes_t size) {
  if (!underrun_at_.empty() &&
      static_cast<long>(written_since_open_) >= underrun_at_.front()) {
    underrun_at_.pop_front();
    return Underrun();
  }
  queued_ += size;
  written_since_open_ += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

int Device::SwParams(snd_pcm_sw_params_t* params) {
  snd_pcm_uframes_t avail_min = 1;
  if (snd_pcm_sw_params_get_avail_min(params, &avail_min) >= 0) {
    avail_min_ = std::max<snd_pcm_uframes_t>(avail_min, 1);
  }
  return 0;
}

int Device::Delay(snd_pcm_sframes_t* delay) {
  if (!Advance()) return Underrun();
  *delay = static_cast<snd_pcm_sframes_t>(queued_ - played_) + extra_delay_;
  return 0;
}

int Device::PollRevents(pollfd* pfd, unsigned nfds, unsigned short* revents) {
  uint64_t ticks = 0;
  if (nfds >= 1 && (pfd[0].revents & POLLIN)) {
    ssize_t ignored = read(timer_fd_, &ticks, sizeof(ticks));
    (void)ignored;
  }
  if (!Advance()) {
    Underrun();
    *revents = POLLOUT | POLLERR;
    return 0;
  }
  uint64_t avail = io.buffer_size - (queued_ - played_);
  *revents = avail >= avail_min_ ? POLLOUT : 0;
  return 0;
}

Device* DeviceOf(snd_pcm_ioplug_t* io) {
  return static_cast<Device*>(io->private_data);
}

int OnStart(snd_pcm_ioplug_t* io) { return DeviceOf(io)->Start(); }
int OnStop(snd_pcm_ioplug_t* io) { return 0; }
snd_pcm_sframes_t OnPointer(snd_pcm_ioplug_t* io) {
  return DeviceOf(io)->Pointer();
}
snd_pcm_sframes_t OnTransfer(snd_pcm_ioplug_t* io,
                             const snd_pcm_channel_area_t* areas,
                             snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  return DeviceOf(io)->Transfer(size);
}
int OnClose(snd_pcm_ioplug_t* io) {
  Device* device = DeviceOf(io);
  device->Close();
  delete device;
  return 0;
}
int OnPrepare(snd_pcm_ioplug_t* io) { return DeviceOf(io)->Prepare(); }
int OnSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
  return DeviceOf(io)->SwParams(params);
}
int OnDelay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delay) {
  return DeviceOf(io)->Delay(delay);
}
int OnPollRevents(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned int nfds,
                  unsigned short* revents) {
  return DeviceOf(io)->PollRevents(pfd, nfds, revents);
}

const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = OnStart,
    .stop = OnStop,
    .pointer = OnPointer,
    .transfer = OnTransfer,
    .close = OnClose,
    .sw_params = OnSwParams,
    .prepare = OnPrepare,
    .poll_revents = OnPollRevents,
    .delay = OnDelay,
};

}  // namespace
}  // namespace teststand

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(teststand) {
  auto* device = new teststand::Device();
  int err = device->Configure(conf);
  if (err < 0) {
    delete device;
    return err;
  }
  device->io.callback = &teststand::kCallbacks;
  device->io.private_data = device;
  err = device->Open(name, stream, mode);
  if (err < 0) {
    device->Close();
    delete device;
    return err;
  }
  err = device->SetConstraints();
  if (err < 0) {
    snd_pcm_ioplug_delete(&device->io);  // Closes and frees |device|.
    return err;
  }
  *pcmp = device->io.pcm;
  return 0;
}

// The version mark libasound checks before it calls the entry point.
extern "C" {
SND_PCM_PLUGIN_SYMBOL(teststand)
}
