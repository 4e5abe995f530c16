// ResourceBundle: the process's one owner of resource packs: a locale pack
// for localized text and any number of further packs, each tagged with a
// display scale factor, searched in the order they were added. Resource
// bytes are views into the packs, valid for the process's life (packs are
// never removed).
//
// Packs are added on one sequence before any reader starts; reads from any
// sequence change nothing.

#ifndef UI_RESOURCE_RESOURCE_BUNDLE_H_
#define UI_RESOURCE_RESOURCE_BUNDLE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "ui/resource/data_pack.h"
#include "ui/resource/scale_factor.h"

namespace ondrel::ui {

class ResourceBundle {
 public:
  // Optional overrides of pack paths and resource bytes.
  class Delegate {
   public:
    virtual base::FilePath GetPathForResourcePack(
        const base::FilePath& pack_path, int scale_factor) = 0;
    virtual base::FilePath GetPathForLocalePack(const base::FilePath& pack_path,
                                                const std::string& locale) = 0;
    // True when the delegate supplies the bytes itself.
    virtual bool GetRawDataResource(int resource_id, int scale_factor,
                                    std::string_view* value) const = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // Creates the shared bundle (once per process) and loads the locale pack
  // for |preferred_locale|; returns the locale loaded ("" for none).
  // |load_common_packs| loads nothing more: the dock has no common packs.
  static std::string InitSharedBundle(const std::string& preferred_locale,
                                      Delegate* delegate,
                                      bool load_common_packs);
  static bool HasSharedInstance();
  // Only after InitSharedBundle.
  static ResourceBundle& GetSharedBundle();
  // Tests: removes the shared bundle so that the next test starts afresh.
  static void CleanupSharedInstanceForTesting();

  ResourceBundle(const ResourceBundle&) = delete;
  ResourceBundle& operator=(const ResourceBundle&) = delete;
  ~ResourceBundle();

  // Loads the pack at |path| (absolute) and adds it; a pack that does not
  // load is logged and left out.
  void AddPack(const base::FilePath& path, int scale_factor);

  // The bytes of a resource, or an empty view when no pack holds it.
  std::string_view GetResourceBytes(int resource_id, int scale_factor) const;
  std::string_view GetResourceBytes(int resource_id) const {
    return GetResourceBytes(resource_id, kScaleFactorNone);
  }

  std::string LoadLocalePack(const std::string& preferred_locale,
                             bool fatal_on_failure);

  const std::string& loaded_locale() const { return loaded_locale_; }
  int max_scale_factor() const { return max_scale_factor_; }

 private:
  explicit ResourceBundle(Delegate* delegate);

  Delegate* const delegate_;
  std::unique_ptr<DataPack> locale_pack_;
  std::vector<std::unique_ptr<DataPack>> packs_;
  int max_scale_factor_ = k100Percent;
  base::FilePath locale_pack_path_override_;  // Never set on the dock.
  std::string loaded_locale_;
};

}  // namespace ondrel::ui

#endif  // UI_RESOURCE_RESOURCE_BUNDLE_H_
