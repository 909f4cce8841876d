// The browser control's host handler: settings, host flags, the recorded URL.
#include <gtest/gtest.h>

#include "WebBrowserWithUI.h"

namespace cobalune {
namespace {

// Starts from junk values, so a size left alone or a flag merely added to the old ones shows up in
// the caller's checks.
DOCHOSTUIINFO HostInfo(TWebBrowserWithUI& wb) {
  DOCHOSTUIINFO info;
  info.cbSize = 0xDEAD;
  info.dwFlags = 0xFFFFFFFF;  // whatever the engine passed in is replaced
  EXPECT_EQ(wb.GetHostInfo(info), S_OK);
  return info;
}

TEST(WebBrowserWithUI, DefaultsAreScrollBarsBorderAndMenuOn) {
  TEnhancedWebBrowserUI settings;
  EXPECT_TRUE(settings.EnableScrollBars());
  EXPECT_FALSE(settings.EnableFlatScrollBars());
  EXPECT_TRUE(settings.Enable3DBorder());
  EXPECT_TRUE(settings.EnableContextMenu());
}

// The border and scroll bar flags state what is switched off, so settings with both on come out as
// 0.
TEST(WebBrowserWithUI, DefaultsGiveNoFlags) {
  TWebBrowserWithUI wb;
  const DOCHOSTUIINFO info = HostInfo(wb);
  EXPECT_EQ(info.cbSize, 20u);
  EXPECT_EQ(info.dwFlags, 0u);
}

// 0xC is DOCHOSTUIFLAG_SCROLL_NO (0x8) plus DOCHOSTUIFLAG_NO3DBORDER (0x4). The context menu
// setting adds no bit; it is answered through ShowContextMenu.
TEST(WebBrowserWithUI, LoginWindowSettingsGiveNoScrollAndNoBorder) {
  TWebBrowserWithUI wb;
  wb.UISettings().SetEnableScrollBars(false);
  wb.UISettings().SetEnableFlatScrollBars(false);
  wb.UISettings().SetEnableContextMenu(true);
  wb.UISettings().SetEnable3DBorder(false);
  const DOCHOSTUIINFO info = HostInfo(wb);
  EXPECT_EQ(info.cbSize, 20u);
  EXPECT_EQ(info.dwFlags, 0xCu);
  EXPECT_EQ(wb.ShowContextMenu(), S_FALSE);  // the engine's own menu
}

TEST(WebBrowserWithUI, FlatScrollBarsWithScrollBarsOnGiveOnlyTheFlatFlag) {
  TWebBrowserWithUI wb;
  wb.UISettings().SetEnableScrollBars(true);
  wb.UISettings().SetEnableFlatScrollBars(true);
  EXPECT_EQ(HostInfo(wb).dwFlags, 0x80u);
}

// 0x80 for flat bars, 0x8 for no scroll bars and 0x4 for no border make 0x8C: the flat flag is
// given even when scroll bars are off.
TEST(WebBrowserWithUI, AllFlagsTogether) {
  TWebBrowserWithUI wb;
  wb.UISettings().SetEnableScrollBars(false);
  wb.UISettings().SetEnableFlatScrollBars(true);
  wb.UISettings().SetEnable3DBorder(false);
  EXPECT_EQ(HostInfo(wb).dwFlags, 0x8Cu);
}

// The flags have to be worked out from the settings at each call; a value kept from the first call
// would stay 0 here.
TEST(WebBrowserWithUI, FlagsFollowSettingsChangedBetweenCalls) {
  TWebBrowserWithUI wb;
  EXPECT_EQ(HostInfo(wb).dwFlags, 0u);
  wb.UISettings().SetEnable3DBorder(false);
  EXPECT_EQ(HostInfo(wb).dwFlags, DOCHOSTUIFLAG_NO3DBORDER);
  wb.UISettings().SetEnableScrollBars(false);
  EXPECT_EQ(HostInfo(wb).dwFlags, DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO);
}

TEST(WebBrowserWithUI, ReplacedSettingsObjectIsUsed) {
  TWebBrowserWithUI wb;
  auto settings = std::make_unique<TEnhancedWebBrowserUI>();
  settings->SetEnableScrollBars(false);
  // Taken before the move, which leaves settings null. The control owns the object from then on,
  // and the address proves that it uses this one and not a copy.
  TEnhancedWebBrowserUI* raw = settings.get();
  wb.SetUISettings(std::move(settings));
  EXPECT_EQ(&wb.UISettings(), raw);
  EXPECT_EQ(HostInfo(wb).dwFlags, DOCHOSTUIFLAG_SCROLL_NO);
}

TEST(WebBrowserWithUI, ContextMenuSuppressedWhenDisabled) {
  TWebBrowserWithUI wb;
  // S_FALSE lets the engine show its own menu; S_OK claims that the host has dealt with it, so
  // none appears.
  EXPECT_EQ(wb.ShowContextMenu(), S_FALSE);
  wb.UISettings().SetEnableContextMenu(false);
  EXPECT_EQ(wb.ShowContextMenu(), S_OK);
}

TEST(WebBrowserWithUI, LastUrlIsEmptyAtFirst) {
  TWebBrowserWithUI wb;
  EXPECT_EQ(wb.LastUrl(), "");
}

// S_FALSE tells the engine to go on with the URL as given. The second call replaces the URL
// recorded by the first.
TEST(WebBrowserWithUI, TranslateUrlKeepsTheLastUrlAndChangesNothing) {
  TWebBrowserWithUI wb;
  EXPECT_EQ(wb.TranslateUrl("http://www.cobalune.com/ClientLogin.aspx"), S_FALSE);
  EXPECT_EQ(wb.TranslateUrl("http://app.cobalune.com/main.aspx"), S_FALSE);
  EXPECT_EQ(wb.LastUrl(), "http://app.cobalune.com/main.aspx");

  // Other calls leave it as it is.
  DOCHOSTUIINFO info;
  wb.GetHostInfo(info);
  wb.ShowContextMenu();
  // Starts out non-null, so the check after the call proves that GetExternal writes a null; a null
  // argument has to be accepted as well.
  void* external = &info;
  EXPECT_EQ(wb.GetExternal(&external), S_OK);
  EXPECT_EQ(external, nullptr);
  EXPECT_EQ(wb.GetExternal(nullptr), S_OK);
  EXPECT_EQ(wb.LastUrl(), "http://app.cobalune.com/main.aspx");
}

TEST(WebBrowserWithUI, TranslateUrlKeepsTextAsItIs) {
  TWebBrowserWithUI wb;
  wb.TranslateUrl("http://app.cobalune.com/主页?x=a:b");
  EXPECT_EQ(wb.LastUrl(), "http://app.cobalune.com/主页?x=a:b");
  // An empty URL is recorded too and replaces the earlier one instead of being ignored.
  wb.TranslateUrl("");
  EXPECT_EQ(wb.LastUrl(), "");
}

// ShowContextMenu's code, read back through ContextMenuFromResult, has to give the same choice as
// ContextMenuChoice, so the two directions of the conversion cannot drift apart.
TEST(WebBrowserWithUI, ContextMenuChoiceFollowsTheSettingAndIsTheCodeTheEngineReads) {
  TWebBrowserWithUI wb;
  EXPECT_EQ(wb.ContextMenuChoice(), ContextMenu::kEngineMenu);
  EXPECT_EQ(ContextMenuFromResult(wb.ShowContextMenu()), ContextMenu::kEngineMenu);
  wb.UISettings().SetEnableContextMenu(false);
  EXPECT_EQ(wb.ContextMenuChoice(), ContextMenu::kNone);
  EXPECT_EQ(ContextMenuFromResult(wb.ShowContextMenu()), ContextMenu::kNone);
}

TEST(WebBrowserWithUI, HostResultCodes) {
  EXPECT_EQ(ContextMenuResult(ContextMenu::kEngineMenu), S_FALSE);
  EXPECT_EQ(ContextMenuResult(ContextMenu::kNone), S_OK);
  // Only S_OK takes the menu away; any other answer leaves the engine its own.
  EXPECT_EQ(ContextMenuFromResult(S_OK), ContextMenu::kNone);
  EXPECT_EQ(ContextMenuFromResult(S_FALSE), ContextMenu::kEngineMenu);
  // A negative result is a failure code, and a failure keeps the engine's menu.
  EXPECT_EQ(ContextMenuFromResult(-1), ContextMenu::kEngineMenu);
  EXPECT_EQ(UrlTranslationResult(UrlTranslation::kUnchanged), S_FALSE);
  EXPECT_EQ(UrlTranslationResult(UrlTranslation::kTranslated), S_OK);
}

}  // namespace
}  // namespace cobalune
