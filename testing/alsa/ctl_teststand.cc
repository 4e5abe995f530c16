// "teststand" control plugin: a sound card's mixer controls for machines
// without one. The elements, their ranges, dB scales, injected errors and
// fault-clearing switches come from the configuration block; the values
// live in a text file that several handles (and processes) share, and a
// change of that file, by any handle or by hand, reaches every subscribed
// handle as element events (value changes, elements added and removed).
//
//   ctl.amp {
//     type teststand
//     state "/tmp/amp.state"     # created from the defaults when missing
//     elements {
//       master_volume {
//         name "Master Playback Volume"
//         type integer           # integer (default) or boolean
//         count 2                # channels (values) of the element
//         min -10239 max 0 step 1
//         value -5000            # one value for all channels, or a list
//         dB_min -10239 dB_max 0 # hundredths of a dB; dB_mute true makes
//                                # the lowest value mute
//       }
//       master_switch { name "Master Playback Switch" type boolean count 2
//                       value 1 }
//       broken { name "Broken Playback Switch" type boolean
//                read_error -5 write_error -5 }  # every read/write fails
//       fault { name "Fault Reg 1" min 0 max 255 value 31 }
//       clear { name "Fault Clear Playback Switch" type boolean
//               clears [ "Fault Reg 1" ] }  # writing 1 zeroes Fault Reg 1
//     }
//   }
//
// State file: one line per present element, "<name>\t<v0> <v1> ...". An
// element without a line is absent (removed); editing the file by hand
// adds, removes and changes elements.

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/alsa/plugin_config.h"

namespace teststand {
namespace {

using Values = std::vector<long>;
using State = std::map<std::string, Values>;

// One configured element. Its position in Card::specs_ is the key that libasound passes back, so
// the list must not change once the card is open.
struct ElementSpec {
  std::string name;
  bool boolean = false;
  unsigned count = 1;
  long min = 0, max = 100, step = 0;
  // Holds exactly count values once ParseElement has succeeded.
  Values defaults;
  bool has_db = false;
  long db_min = 0, db_max = 0;
  bool db_mute = false;
  // Returned unchanged by Read and Write when not zero, so the configuration gives negative errno
  // values.
  int read_error = 0, write_error = 0;
  std::vector<std::string> clears;
};

struct PendingEvent {
  std::string name;
  unsigned mask;
};

// One open handle. It keeps no copy of the values for reading: each query loads the state file
// again, which is how handles and processes see each other's writes. seen_ serves only to work out
// events. The ext structure is a member, so it lives exactly as long as the card.
class Card {
 public:
  snd_ctl_ext_t ext{};

  int Configure(snd_config_t* conf);
  int Open();
  void Close();

  int ElementCount();
  const ElementSpec* PresentAt(unsigned offset);
  snd_ctl_ext_key_t Find(const char* name);
  // The key is not checked, so it has to be one that Find returned.
  const ElementSpec& spec(snd_ctl_ext_key_t key) const { return specs_[key]; }

  int Read(snd_ctl_ext_key_t key, long* values);
  int Write(snd_ctl_ext_key_t key, const long* values);
  int ReadEvent(snd_ctl_elem_id_t* id, unsigned* mask);

 private:
  // A separate file, because Store replaces the state file by renaming. A lock on the replaced
  // file would not keep out someone who opens the new one.
  std::string LockPath() const { return state_path_ + ".lock"; }
  std::string FileName() const;
  State Load() const;
  int Store(const State& state) const;
  State Defaults() const;
  void QueueChanges();

  std::vector<ElementSpec> specs_;
  std::string state_path_;
  std::string card_name_ = "Teststand";
  // Also handed to libasound as the poll descriptor.
  int inotify_fd_ = -1;
  State seen_;  // The state last reported through events.
  std::deque<PendingEvent> pending_;
};

// Fields may come in any order, so the loop only collects them. Whatever depends on several
// fields, such as type with range or value with count, is settled after it.
int ParseElement(snd_config_t* node, ElementSpec* spec) {
  bool have_value = false;
  Values value;
  std::string type = "integer";
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, node) {
    snd_config_t* n = snd_config_iterator_entry(i);
    std::string id = IdOf(n);
    int err = 0;
    if (id == "name") {
      err = ReadString(n, &spec->name);
    } else if (id == "type") {
      err = ReadString(n, &type);
    } else if (id == "count") {
      long count = 0;
      err = ReadLong(n, &count);
      if (!err && (count < 1 || count > 32)) err = -EINVAL;
      spec->count = static_cast<unsigned>(count);
    } else if (id == "min") {
      err = ReadLong(n, &spec->min);
    } else if (id == "max") {
      err = ReadLong(n, &spec->max);
    } else if (id == "step") {
      err = ReadLong(n, &spec->step);
    } else if (id == "value") {
      err = ReadLongList(n, &value);
      have_value = true;
    } else if (id == "dB_min") {
      err = ReadLong(n, &spec->db_min);
      spec->has_db = true;
    } else if (id == "dB_max") {
      err = ReadLong(n, &spec->db_max);
      spec->has_db = true;
    } else if (id == "dB_mute") {
      err = ReadBool(n, &spec->db_mute);
    } else if (id == "read_error" || id == "write_error") {
      long code = 0;
      err = ReadLong(n, &code);
      (id == "read_error" ? spec->read_error : spec->write_error) =
          static_cast<int>(code);
    } else if (id == "clears") {
      err = ReadStringList(n, &spec->clears);
    } else {
      SNDERR("Unknown element field %s", id.c_str());
      err = -EINVAL;
    }
    if (err < 0) return err;
  }
  if (spec->name.empty()) {
    SNDERR("An element needs a name");
    return -EINVAL;
  }
  // Applied after the loop so that it replaces any min and max given for a boolean.
  if (type == "boolean") {
    spec->boolean = true;
    spec->min = 0;
    spec->max = 1;
  } else if (type != "integer") {
    SNDERR("Unknown element type %s", type.c_str());
    return -EINVAL;
  }
  if (spec->min > spec->max) {
    SNDERR("%s: min is above max", spec->name.c_str());
    return -EINVAL;
  }
  // Without a value the element starts at its minimum.
  if (!have_value) value = {spec->min};
  // An empty list is refused here as well, since count is at least 1, so value[0] exists below.
  if (value.size() != 1 && value.size() != spec->count) {
    SNDERR("%s: one value or one per channel", spec->name.c_str());
    return -EINVAL;
  }
  // With count 2, the value -5000 becomes -5000 -5000, while a list of two is taken as it stands.
  spec->defaults.assign(spec->count, value[0]);
  if (value.size() == spec->count) spec->defaults = value;
  return 0;
}

int Card::Configure(snd_config_t* conf) {
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    std::string id = IdOf(n);
    int err = 0;
    if (id == "comment" || id == "type" || id == "hint") continue;
    if (id == "state") {
      err = ReadString(n, &state_path_);
    } else if (id == "card_name") {
      err = ReadString(n, &card_name_);
    } else if (id == "elements") {
      if (snd_config_get_type(n) != SND_CONFIG_TYPE_COMPOUND) {
        SNDERR("elements must be a compound");
        return -EINVAL;
      }
      snd_config_iterator_t j, jnext;
      snd_config_for_each(j, jnext, n) {
        ElementSpec spec;
        err = ParseElement(snd_config_iterator_entry(j), &spec);
        if (err < 0) return err;
        // Configuration order becomes key order, listing order and the order of lines in the state
        // file.
        specs_.push_back(std::move(spec));
      }
    } else {
      SNDERR("Unknown field %s", id.c_str());
      err = -EINVAL;
    }
    if (err < 0) return err;
  }
  if (state_path_.empty()) {
    SNDERR("teststand needs a state file");
    return -EINVAL;
  }
  return 0;
}

// The last path component, since inotify reports names relative to the watched directory:
// "/tmp/amp.state" gives "amp.state".
std::string Card::FileName() const {
  size_t slash = state_path_.rfind('/');
  return slash == std::string::npos ? state_path_
                                    : state_path_.substr(slash + 1);
}

State Card::Defaults() const {
  State state;
  for (const ElementSpec& spec : specs_) state[spec.name] = spec.defaults;
  return state;
}

// Takes no lock: Store swaps in complete files, so a reader gets either the old or the new one. A
// missing file yields an empty state, in which every element is absent. Lines without a tab or
// with an unknown name are skipped.
State Card::Load() const {
  State state;
  std::ifstream in(state_path_);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string name = line.substr(0, tab);
    const ElementSpec* spec = nullptr;
    for (const ElementSpec& s : specs_) {
      if (s.name == name) spec = &s;
    }
    if (!spec) continue;
    Values values;
    std::istringstream fields(line.substr(tab + 1));
    long v = 0;
    while (fields >> v) values.push_back(v);
    // One number stands for all channels, as in the configuration. With count 2, "7" loads as 7 7,
    // but "1 2 3" is dropped and the element counts as absent.
    if (values.size() == 1) values.assign(spec->count, values[0]);
    if (values.size() != spec->count) continue;
    state[name] = values;
  }
  return state;
}

// Writes only elements found in the state, so removed ones stay removed. The temporary name is
// fixed, so callers hold the FileLock to keep two writers from sharing it.
int Card::Store(const State& state) const {
  std::string text;
  for (const ElementSpec& spec : specs_) {
    auto it = state.find(spec.name);
    if (it == state.end()) continue;
    text += spec.name + "\t";
    for (size_t c = 0; c < it->second.size(); ++c) {
      text += (c ? " " : "") + std::to_string(it->second[c]);
    }
    text += "\n";
  }
  // A new file renamed over the old one: readers never see half a file.
  std::string temp = state_path_ + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    // Errors must surface before the rename, or a partial file would replace a good one. The
    // enclosing scope closes the stream before that.
    if (!out.flush()) return -EIO;
  }
  if (rename(temp.c_str(), state_path_.c_str()) != 0) return -errno;
  return 0;
}

// Serialises read-modify-write cycles of several handles and processes.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    // flock belongs to the open file description. Two handles in one process open the file
    // separately and so exclude each other just as two processes do.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    // Closing the descriptor releases the lock. The lock file itself stays on disk.
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_;
};

int Card::Open() {
  {
    // Checking and creating happen under one lock, so a second handle opening at the same time
    // finds the finished file and does not overwrite it with defaults.
    FileLock lock(LockPath());
    if (access(state_path_.c_str(), F_OK) != 0) {
      int err = Store(Defaults());
      if (err < 0) {
        SNDERR("Cannot write %s", state_path_.c_str());
        return err;
      }
    }
  }
  // The directory is watched because a watch on the file would stay with the old one after a
  // rename. "/tmp/amp.state" gives "/tmp/"; for a bare file name, rfind returns npos, adding 1
  // wraps to 0, and the empty result becomes ".".
  std::string dir = state_path_.substr(0, state_path_.rfind('/') + 1);
  if (dir.empty()) dir = ".";
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) return -errno;
  if (inotify_add_watch(inotify_fd_, dir.c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0) {
    int err = -errno;
    close(inotify_fd_);
    inotify_fd_ = -1;
    return err;
  }
  // Loaded after the watch is in place, so a change in between is not lost. At worst it causes a
  // comparison that finds no difference.
  seen_ = Load();

  ext.version = SND_CTL_EXT_VERSION;
  ext.card_idx = 0;
  snprintf(ext.id, sizeof(ext.id), "%s", "Teststand");
  snprintf(ext.driver, sizeof(ext.driver), "%s", "teststand");
  snprintf(ext.name, sizeof(ext.name), "%s", card_name_.c_str());
  snprintf(ext.longname, sizeof(ext.longname), "%s", card_name_.c_str());
  snprintf(ext.mixername, sizeof(ext.mixername), "%s", card_name_.c_str());
  ext.poll_fd = inotify_fd_;
  return 0;
}

// May be called at any stage, even when Open failed or never ran, because the descriptor is -1
// whenever none is held.
void Card::Close() {
  if (inotify_fd_ >= 0) close(inotify_fd_);
  inotify_fd_ = -1;
}

int Card::ElementCount() {
  State state = Load();
  int count = 0;
  for (const ElementSpec& spec : specs_) count += state.count(spec.name);
  return count;
}

// The offset counts present elements only. With three configured and the second absent, offset 1
// yields the third. The pointer refers into specs_ and stays valid after the local state is gone.
const ElementSpec* Card::PresentAt(unsigned offset) {
  State state = Load();
  for (const ElementSpec& spec : specs_) {
    if (!state.count(spec.name)) continue;
    if (offset-- == 0) return &spec;
  }
  return nullptr;
}

// Returns the index in specs_, not the listing offset, so a key keeps its meaning while other
// elements come and go.
snd_ctl_ext_key_t Card::Find(const char* name) {
  State state = Load();
  for (size_t k = 0; k < specs_.size(); ++k) {
    if (specs_[k].name == name && state.count(name)) return k;
  }
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

int Card::Read(snd_ctl_ext_key_t key, long* values) {
  const ElementSpec& s = specs_[key];
  if (s.read_error) return s.read_error;
  State state = Load();
  auto it = state.find(s.name);
  // The element may have been removed since its key was looked up.
  if (it == state.end()) return -ENOENT;
  // Load keeps only entries with exactly count values, so the index stays in range. The caller's
  // array needs the same room.
  for (unsigned c = 0; c < s.count; ++c) values[c] = it->second[c];
  return 0;
}

int Card::Write(snd_ctl_ext_key_t key, const long* values) {
  const ElementSpec& s = specs_[key];
  if (s.write_error) return s.write_error;
  // Held from loading to storing. Otherwise two writers could start from the same state, and the
  // later store would undo the other's change.
  FileLock lock(LockPath());
  State state = Load();
  auto it = state.find(s.name);
  if (it == state.end()) return -ENOENT;
  Values wanted(values, values + s.count);
  for (long& v : wanted) {
    // One value out of range rejects the whole write before anything is stored.
    if (v < s.min || v > s.max) return -EINVAL;
  }
  bool changed = wanted != it->second;
  it->second = wanted;
  bool clear = false;
  for (long v : wanted) clear |= v != 0;
  // Any nonzero channel triggers the clearing. Writing 1 to the example's clear switch turns
  // "Fault Reg 1" from 31 into 0 while the switch keeps its 1. Writing 1 again still clears a
  // fault raised since, because a nonzero target also sets changed.
  if (clear) {
    for (const std::string& target : s.clears) {
      auto t = state.find(target);
      if (t == state.end()) continue;
      for (long& v : t->second) {
        changed |= v != 0;
        v = 0;
      }
    }
  }
  // Leaving the file alone keeps a write without effect from waking the other handles.
  if (!changed) return 0;
  return Store(state);
}

// Empties the inotify queue, then compares the file with seen_ once. Several quick changes to an
// element therefore become one event, and a value changed and restored in between gives none.
void Card::QueueChanges() {
  char buffer[4096] __attribute__((aligned(8)));
  bool ours = false;
  for (;;) {
    ssize_t n = read(inotify_fd_, buffer, sizeof(buffer));
    // The descriptor does not block, so an empty queue ends the loop with an error return.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if (event->len && FileName() == event->name) ours = true;
      // Records vary in length: len counts the name together with its padding.
      at += sizeof(inotify_event) + event->len;
    }
  }
  // The directory also reports the lock file, the temporary file and unrelated files.
  if (!ours) return;
  State now = Load();
  for (const ElementSpec& spec : specs_) {
    auto before = seen_.find(spec.name);
    auto after = now.find(spec.name);
    if (before == seen_.end() && after != now.end()) {
      pending_.push_back({spec.name, SND_CTL_EVENT_MASK_ADD});
    } else if (before != seen_.end() && after == now.end()) {
      pending_.push_back({spec.name, SND_CTL_EVENT_MASK_REMOVE});
    } else if (before != seen_.end() && before->second != after->second) {
      pending_.push_back({spec.name, SND_CTL_EVENT_MASK_VALUE});
    }
  }
  seen_ = std::move(now);
}

// Hands out one event per call and returns 1, or -EAGAIN when nothing is left. The file is
// compared again only once the queue is empty.
int Card::ReadEvent(snd_ctl_elem_id_t* id, unsigned* mask) {
  if (pending_.empty()) QueueChanges();
  if (pending_.empty()) return -EAGAIN;
  PendingEvent event = pending_.front();
  pending_.pop_front();
  snd_ctl_elem_id_clear(id);
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, event.name.c_str());
  *mask = event.mask;
  return 1;
}

Card* CardOf(snd_ctl_ext_t* ext) {
  return static_cast<Card*>(ext->private_data);
}

void OnClose(snd_ctl_ext_t* ext) {
  Card* card = CardOf(ext);
  card->Close();
  // Frees ext too, as it is part of the card, so nothing may use it afterwards.
  delete card;
}

int OnElemCount(snd_ctl_ext_t* ext) { return CardOf(ext)->ElementCount(); }

int OnElemList(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id) {
  const ElementSpec* spec = CardOf(ext)->PresentAt(offset);
  // The list may have shrunk since the elements were counted.
  if (!spec) return -EINVAL;
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, spec->name.c_str());
  return 0;
}

snd_ctl_ext_key_t OnFindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
  // OnElemList sets only interface and name, so elements have index 0 and any other index cannot
  // match.
  if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_MIXER ||
      snd_ctl_elem_id_get_index(id) != 0) {
    return SND_CTL_EXT_KEY_NOT_FOUND;
  }
  return CardOf(ext)->Find(snd_ctl_elem_id_get_name(id));
}

int OnGetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type,
                   unsigned int* acc, unsigned int* count) {
  const ElementSpec& spec = CardOf(ext)->spec(key);
  *type = spec.boolean ? SND_CTL_ELEM_TYPE_BOOLEAN : SND_CTL_ELEM_TYPE_INTEGER;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  // Without a dB range the element does not announce a scale, and OnTlv refuses such a request as
  // well.
  if (spec.has_db) {
    *acc |= SND_CTL_EXT_ACCESS_TLV_READ | SND_CTL_EXT_ACCESS_TLV_CALLBACK;
  }
  *count = spec.count;
  return 0;
}

int OnGetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin,
                     long* imax, long* istep) {
  const ElementSpec& spec = CardOf(ext)->spec(key);
  *imin = spec.min;
  *imax = spec.max;
  *istep = spec.step;
  return 0;
}

int OnReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  return CardOf(ext)->Read(key, value);
}

int OnWriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  return CardOf(ext)->Write(key, value);
}

int OnReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id,
                unsigned int* event_mask) {
  return CardOf(ext)->ReadEvent(id, event_mask);
}

// The dB scale of an element: its lowest and highest value in hundredths
// of a dB, linear in between.
int OnTlv(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int op_flag,
          unsigned int numid, unsigned int* tlv, unsigned int tlv_size) {
  const ElementSpec& spec = CardOf(ext)->spec(key);
  // Only reading, operation 0, is supported.
  if (op_flag != 0 || !spec.has_db) return -ENXIO;
  if (tlv_size < 4 * sizeof(unsigned int)) return -ENOMEM;
  tlv[0] = spec.db_mute ? SND_CTL_TLVT_DB_MINMAX_MUTE : SND_CTL_TLVT_DB_MINMAX;
  // The payload length in bytes: two words, so 8, and 16 for the whole record with its two header
  // words. Negative limits are stored in two's complement, so -10239 becomes 4294957057.
  tlv[1] = 2 * sizeof(unsigned int);
  tlv[2] = static_cast<unsigned int>(spec.db_min);
  tlv[3] = static_cast<unsigned int>(spec.db_max);
  return 4 * sizeof(unsigned int);
}

const snd_ctl_ext_callback_t kCallbacks = {
    .close = OnClose,
    .elem_count = OnElemCount,
    .elem_list = OnElemList,
    .find_elem = OnFindElem,
    .get_attribute = OnGetAttribute,
    .get_integer_info = OnGetIntegerInfo,
    .read_integer = OnReadInteger,
    .write_integer = OnWriteInteger,
    .read_event = OnReadEvent,
};

}  // namespace
}  // namespace teststand

// Configures and opens the card, then registers it with libasound. Until snd_ctl_ext_create
// succeeds, the card belongs to this function and each error path frees it; afterwards OnClose
// does.
extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(teststand) {
  auto* card = new teststand::Card();
  int err = card->Configure(conf);
  if (err >= 0) err = card->Open();
  if (err < 0) {
    card->Close();
    delete card;
    return err;
  }
  card->ext.callback = &teststand::kCallbacks;
  // CardOf depends on this pointer, so it is set before libasound can make a callback.
  card->ext.private_data = card;
  card->ext.tlv.c = teststand::OnTlv;
  err = snd_ctl_ext_create(&card->ext, name, mode);
  if (err < 0) {
    card->Close();
    delete card;
    return err;
  }
  *handlep = card->ext.handle;
  return 0;
}

// The version mark libasound checks before it calls the entry point.
extern "C" {
SND_CTL_PLUGIN_SYMBOL(teststand)
}
