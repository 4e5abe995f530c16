/*
 * Keeps one process-wide bundle and answers lookups by numeric id with views into loaded packs.
 * Start-up creates the bundle and tries the locale pack, then callers add further packs one at a
 * time. A lookup asks the delegate first, then searches the packs for the exact scale, then for
 * one that can stand in. The pack list and the highest scale are changed without a lock.
 */
#include "ui/resource/resource_bundle.h"

#include <limits>

#include "base/check.h"
#include "base/logging.h"
#include "ui/resource/l10n_util.h"

namespace ondrel::ui {
namespace {

ResourceBundle* g_shared_bundle = nullptr;

// The packs that may answer for a scale that has no exact match.
bool IsUnscaledOrWhole(int scale_factor) {
  return scale_factor == k100Percent || scale_factor == k200Percent ||
         scale_factor == k300Percent || scale_factor == kScaleFactorNone;
}

}  // namespace

// static
std::string ResourceBundle::InitSharedBundle(
    const std::string& preferred_locale, Delegate* delegate,
    bool load_common_packs) {
  DCHECK(!g_shared_bundle) << "The shared resource bundle exists already";
  // Where DCHECKs are compiled out, a second call keeps the first bundle and its delegate and just
  // loads a locale pack again.
  if (!g_shared_bundle) g_shared_bundle = new ResourceBundle(delegate);
  return g_shared_bundle->LoadLocalePack(preferred_locale,
                                         /*fatal_on_failure=*/true);
}

// static
bool ResourceBundle::HasSharedInstance() { return g_shared_bundle; }

// static
ResourceBundle& ResourceBundle::GetSharedBundle() {
  CHECK(g_shared_bundle) << "InitSharedBundle was not called";
  return *g_shared_bundle;
}

// static
void ResourceBundle::CleanupSharedInstanceForTesting() {
  delete g_shared_bundle;
  g_shared_bundle = nullptr;
}

// The delegate is not owned, so it must outlive the last load or lookup made through the bundle.
ResourceBundle::ResourceBundle(Delegate* delegate) : delegate_(delegate) {}

ResourceBundle::~ResourceBundle() = default;

std::string ResourceBundle::LoadLocalePack(const std::string& preferred_locale,
                                           bool fatal_on_failure) {
  // Passing true changes ICU's default locale at this point, even if the pack then fails to load.
  const std::string app_locale = ResolveAppLocale(preferred_locale, true);
  base::FilePath path = locale_pack_path_override_.empty()
                            ? LocalePackPath(app_locale)
                            : locale_pack_path_override_;
  // The delegate is asked even when |path| is empty, so it can name a pack where no locale
  // directory is known.
  if (delegate_) path = delegate_->GetPathForLocalePack(path, app_locale);
  if (path.empty()) {
    LOG(WARNING) << "locale_file_path.empty() for locale " << app_locale;
    return std::string();
  }
  auto pack = std::make_unique<DataPack>(k100Percent);
  if (!pack->Load(path)) {
    // A damaged file never ends the process: the bundle goes on without
    // localized text.
    LOG(ERROR) << "Failed to load locale pack " << path.value();
    return std::string();
  }
  // Set only after a successful load, so a failed call leaves the earlier pack and
  // |loaded_locale_| in place.
  locale_pack_ = std::move(pack);
  // This is the locale asked for, not the one found: with only a "de" pack, "de-CH" is stored and
  // "de" returned.
  loaded_locale_ = preferred_locale;
  return app_locale;
}

void ResourceBundle::AddPack(const base::FilePath& pack_path,
                             int scale_factor) {
  base::FilePath path = pack_path;
  if (delegate_) path = delegate_->GetPathForResourcePack(path, scale_factor);
  // Checked after the delegate, which may have replaced the path; an empty or relative one is
  // dropped without a log line.
  if (path.empty() || !path.IsAbsolute()) return;
  auto pack = std::make_unique<DataPack>(scale_factor);
  if (!pack->Load(path)) {
    LOG(ERROR) << "Failed to load " << path.value()
               << "\nSome features may not be available.";
    return;
  }
  // Compares real scales, so k150Percent (1.5) replaces k100Percent (1.0), while an unscaled pack
  // (1.0) never raises the maximum.
  if (GetScaleForResourceScaleFactor(scale_factor) >
      GetScaleForResourceScaleFactor(max_scale_factor_)) {
    max_scale_factor_ = scale_factor;
  }
  packs_.push_back(std::move(pack));
}

std::string_view ResourceBundle::GetResourceBytes(int resource_id,
                                                  int scale_factor) const {
  std::string_view bytes;
  if (delegate_ &&
      delegate_->GetRawDataResource(resource_id, scale_factor, &bytes)) {
    return bytes;
  }
  // Pack ids have 16 bits. Without this check the cast would wrap, and 70000 would look up 4464.
  if (resource_id < 0 || resource_id > std::numeric_limits<uint16_t>::max()) {
    return std::string_view();
  }
  const auto id = static_cast<uint16_t>(resource_id);
  const DataPack* found = nullptr;
  // The first pack of exactly this scale wins. A 100% request skips this pass and goes by order
  // among the packs accepted below.
  if (scale_factor != k100Percent) {
    for (const auto& pack : packs_) {
      if (pack->scale_factor() == scale_factor && pack->HasResource(id)) {
        found = pack.get();
        break;
      }
    }
  }
  // Scales such as 150% are not accepted here, so those packs serve only requests for their own
  // scale.
  if (!found) {
    for (const auto& pack : packs_) {
      if (IsUnscaledOrWhole(pack->scale_factor()) && pack->HasResource(id)) {
        found = pack.get();
        break;
      }
    }
  }
  if (!found || !found->GetResource(id, &bytes)) return std::string_view();
  return bytes;
}

}  // namespace ondrel::ui
