/*
 * Runs the shared bundle and the locale fallback rules against real pack files in a temporary
 * directory. The fixture's helpers write packs and point DIR_LOCALES at a directory of them; the
 * tests then go through InitSharedBundle or call the locale functions directly. The bundle and the
 * path override belong to the whole process, so both are removed after each test, and a test that
 * needs the bundle creates its own.
 */
#include "ui/resource/resource_bundle.h"

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "ui/resource/data_pack_writer.h"
#include "ui/resource/l10n_util.h"

namespace ondrel::ui {
namespace {

class ResourceBundleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.CreateUniqueTempDir()); }
  // A bundle left behind would trip the DCHECK in the next InitSharedBundle, and a leftover
  // override would upset tests that count on DIR_LOCALES not being served.
  void TearDown() override {
    ResourceBundle::CleanupSharedInstanceForTesting();
    base::PathService::RemoveOverrideForTests(DIR_LOCALES);
  }

  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is recorded
  // as a failure and the path is returned anyway.
  base::FilePath WritePack(const std::string& name,
                           std::map<uint16_t, std::string> resources) {
    DataPackContents contents;
    contents.resources = std::move(resources);
    base::FilePath path = dir_.GetPath().Append(name);
    EXPECT_TRUE(base::WriteFile(path, BuildDataPack(contents)));
    return path;
  }

  // A directory of locale packs for the given locales.
  void ServeLocales(const std::vector<std::string>& locales,
                    const std::string& name = "locales") {
    // Calls with the same |name| share a directory, so packs from an earlier call stay visible.
    base::FilePath locales_dir = dir_.GetPath().Append(name);
    // A failed ASSERT ends only this helper; the calling test goes on.
    ASSERT_TRUE(base::CreateDirectory(locales_dir));
    for (const std::string& locale : locales) {
      DataPackContents contents;
      contents.resources = {{1, locale}};
      ASSERT_TRUE(base::WriteFile(locales_dir.Append(locale + ".pak"),
                                  BuildDataPack(contents)));
    }
    ASSERT_TRUE(base::PathService::Override(DIR_LOCALES, locales_dir));
  }

  base::ScopedTempDir dir_;
};

// The dock's own set-up: no locale packs anywhere.
TEST_F(ResourceBundleTest, SharedBundleWithoutLocalePacks) {
  base::test::ScopedLogCapture log;
  // With no locale directory the path stays empty, so the load stops at the warning before any
  // file is opened.
  EXPECT_EQ("", ResourceBundle::InitSharedBundle("en-US", nullptr, false));
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "locale_file_path.empty() for locale "));
  ResourceBundle& bundle = ResourceBundle::GetSharedBundle();
  // The one-argument lookup below asks for kScaleFactorNone, which this pack matches exactly.
  bundle.AddPack(WritePack("sounds.pak", {{36000, "beep"}}), kScaleFactorNone);
  EXPECT_EQ("beep", bundle.GetResourceBytes(36000));
  // An absent id, a negative one and one above 65535 all give an empty view.
  EXPECT_EQ("", bundle.GetResourceBytes(36001));
  EXPECT_EQ("", bundle.GetResourceBytes(-1));
  EXPECT_EQ("", bundle.GetResourceBytes(70000));
}

TEST_F(ResourceBundleTest, PacksThatAreNotAdded) {
  ResourceBundle::InitSharedBundle("en-US", nullptr, false);
  ResourceBundle& bundle = ResourceBundle::GetSharedBundle();
  // The capture starts after InitSharedBundle, whose warning about the locale path would otherwise
  // break the check for an empty log.
  base::test::ScopedLogCapture log;
  bundle.AddPack(base::FilePath("relative.pak"), kScaleFactorNone);
  bundle.AddPack(base::FilePath(), kScaleFactorNone);
  EXPECT_TRUE(log.records().empty());
  // An absolute path passes the path check, so here it is the load that fails, and that is logged.
  const base::FilePath missing = dir_.GetPath().Append("missing.pak");
  bundle.AddPack(missing, kScaleFactorNone);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Failed to load " + missing.value() +
                               "\nSome features may not be available."));
}

TEST_F(ResourceBundleTest, ScaleFactorsChooseThePack) {
  ResourceBundle::InitSharedBundle("en-US", nullptr, false);
  ResourceBundle& bundle = ResourceBundle::GetSharedBundle();
  // The 150% pack comes first, so a search by order alone would pick it for id 1 at every scale.
  bundle.AddPack(WritePack("150.pak", {{1, "150"}, {2, "150"}}), k150Percent);
  bundle.AddPack(WritePack("100.pak", {{1, "100"}}), k100Percent);
  bundle.AddPack(WritePack("none.pak", {{1, "none"}, {3, "none"}}),
                 kScaleFactorNone);
  // 1.5 stays the maximum because both later packs count as 1.0.
  EXPECT_EQ(k150Percent, bundle.max_scale_factor());
  EXPECT_EQ("150", bundle.GetResourceBytes(1, k150Percent));
  EXPECT_EQ("100", bundle.GetResourceBytes(1, k100Percent));
  // The exact match comes first, so the unscaled pack wins although the 100% pack was added before
  // it.
  EXPECT_EQ("none", bundle.GetResourceBytes(1, kScaleFactorNone));
  // Not at 200%: the first unscaled or whole-scale pack that has it.
  EXPECT_EQ("100", bundle.GetResourceBytes(1, k200Percent));
  // Only the unscaled pack has id 3, so it answers for 200%.
  EXPECT_EQ("none", bundle.GetResourceBytes(3, k200Percent));
  // A 150% pack serves only 150%.
  EXPECT_EQ("", bundle.GetResourceBytes(2, k100Percent));
}

TEST_F(ResourceBundleTest, ResolvesLocalesByTheirFallbacks) {
  // Each row serves just the listed packs, which isolates one step of a fallback chain: "en-AU"
  // gives "en-GB" when only that pack exists, and "en-US" when only that one does. The "pt" row
  // shows that ResolveLocale itself does not end at "en-US"; ResolveAppLocale adds that step.
  const struct {
    std::vector<std::string> packs;
    const char* locale;
    const char* resolved;  // Null: not resolved.
  } kCases[] = {
      {{"de"}, "de", "de"},
      {{"de"}, "de-AT", "de"},
      {{"en-GB"}, "en-AU", "en-GB"},
      {{"en-US"}, "en-PH", "en-US"},
      {{"en-US"}, "en-AU", "en-US"},  // By the alias of "en".
      {{"zh-TW"}, "zh-HK", "zh-TW"},
      {{"zh-CN"}, "zh-SG", "zh-CN"},
      {{"es-419"}, "es-MX", "es-419"},
      {{"es"}, "es-ES", "es"},
      {{"pt-BR"}, "pt-PT", "pt-BR"},
      {{"pt-PT"}, "pt-AO", "pt-PT"},
      {{"he"}, "iw", "he"},
      {{"nb"}, "no-NO", "nb"},
      {{"fil"}, "tl", "fil"},
      {{"de"}, "fr-FR", nullptr},
      {{"de"}, "de@euro", nullptr},
      {{"en-US"}, "pt", nullptr},
      // Names that are no file names never reach the file system.
      {{"de"}, "../locales/de", nullptr},
      {{"de"}, ".de", nullptr},
  };
  int case_number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    // A directory of its own, named by the row number, keeps a pack from an earlier row from
    // satisfying a later one.
    ServeLocales(c.packs, std::to_string(case_number++));
    // The marker text shows that a failed call leaves |resolved| as it was.
    std::string resolved = "untouched";
    EXPECT_EQ(c.resolved != nullptr, ResolveLocale(c.locale, &resolved));
    EXPECT_EQ(c.resolved ? c.resolved : "untouched", resolved);
  }
}

TEST_F(ResourceBundleTest, LocalePackPaths) {
  EXPECT_TRUE(LocalePackPath("de").empty());  // No directory is served.
  ServeLocales({"de"});
  EXPECT_EQ(dir_.GetPath().Append("locales/de.pak"), LocalePackPath("de"));
  // An empty name is refused, and so is one with separators, which would otherwise climb out of
  // the locale directory.
  EXPECT_TRUE(LocalePackPath("").empty());
  EXPECT_TRUE(LocalePackPath("a/../../de").empty());
  EXPECT_TRUE(LocalePackExists("de"));
  EXPECT_FALSE(LocalePackExists("fr"));
  EXPECT_EQ("pt", LanguageOf("pt-BR"));
  EXPECT_EQ("fil", LanguageOf("fil"));
  // Replaces the working override, so the legal name "de" now fails on the directory alone.
  ASSERT_TRUE(
      base::PathService::Override(DIR_LOCALES, base::FilePath("relative")));
  EXPECT_TRUE(LocalePackPath("de").empty());
}

TEST_F(ResourceBundleTest, LoadsTheResolvedLocalePack) {
  ServeLocales({"en-US", "de"});
  // "de-CH" falls back to "de"; "fr" and the empty string find no pack of their own and end at
  // "en-US".
  EXPECT_EQ("de", ResolveAppLocale("de-CH", false));
  EXPECT_EQ("en-US", ResolveAppLocale("fr", false));
  EXPECT_EQ("en-US", ResolveAppLocale("", false));
  EXPECT_EQ("de", ResourceBundle::InitSharedBundle("de-CH", nullptr, false));
  // The bundle remembers the request, while the return value above names the pack that was found.
  EXPECT_EQ("de-CH", ResourceBundle::GetSharedBundle().loaded_locale());

  // A damaged locale pack is reported; the bundle carries on without one.
  ASSERT_TRUE(base::WriteFile(dir_.GetPath().Append("locales/de.pak"), "x"));
  // Started after the good load, so the one error counted comes from the damaged pack.
  base::test::ScopedLogCapture log;
  EXPECT_EQ("", ResourceBundle::GetSharedBundle().LoadLocalePack("de", true));
  EXPECT_EQ(1u, log.CountContaining("Failed to load locale pack "));
}

}  // namespace
}  // namespace ondrel::ui
