// earcon_pack_generator --output-dir=DIR
//
// Writes the dock's earcons as WAV files (earcon_<sound>.wav) and the
// resource pack that carries them, plain (resources.pak, the pack the
// device reads) and gzip-compressed (resources.pak.gz, the same pack in
// its compressed form). Run by the build; the release build installs
// resources.pak as glent/assets/resources.pak.

#include <cstdio>
#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "components/metrics/compression_utils.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"
#include "iot_services/usb_dock/audio/earcon_tones.h"
#include "media/alsa/wav_writer.h"
#include "ui/resource/data_pack_writer.h"

namespace {

bool Write(const base::FilePath& path, const std::string& data) {
  if (base::WriteFile(path, data)) return true;
  std::fprintf(stderr, "earcon_pack_generator: cannot write %s\n",
               path.value().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const base::FilePath dir =
      base::CommandLine::ForCurrentProcess()->GetSwitchValuePath("output-dir");
  if (dir.empty()) {
    std::fprintf(stderr, "usage: earcon_pack_generator --output-dir=DIR\n");
    return 2;
  }
  if (!base::CreateDirectory(dir)) {
    std::fprintf(stderr, "earcon_pack_generator: cannot create %s\n",
                 dir.value().c_str());
    return 1;
  }
  ondrel::ui::DataPackContents contents;
  for (const ondrel::EarconResource& earcon : ondrel::kEarconResources) {
    const std::string wav = ondrel::media::PcmWav16(
        ondrel::SynthesizeEarcon(earcon.sound, ondrel::kEarconSampleRate), 1,
        ondrel::kEarconSampleRate);
    if (!Write(dir.Append("earcon_" + std::to_string(earcon.sound) + ".wav"),
               wav)) {
      return 1;
    }
    contents.resources[static_cast<uint16_t>(earcon.resource)] = wav;
  }
  const std::string pack = ondrel::ui::BuildDataPack(contents);
  std::string compressed;
  if (pack.empty() || !ondrel::GzipCompress(pack, &compressed)) {
    std::fprintf(stderr, "earcon_pack_generator: cannot build the pack\n");
    return 1;
  }
  return Write(dir.Append("resources.pak"), pack) &&
                 Write(dir.Append("resources.pak.gz"), compressed)
             ? 0
             : 1;
}
