/*
 * Maps each Browser to its command-line name and its display title. BrowserByName goes the other
 * way by searching the table AllBrowsers hands out, so a browser absent from kBrowsers can be
 * neither listed nor found by name.
 */
#include "registration/browser_hosts.h"

namespace orvo {
namespace {

constexpr Browser kBrowsers[] = {Browser::kChrome, Browser::kChromium, Browser::kEdge, Browser::kFirefox};

}  // namespace

std::span<const Browser> AllBrowsers() { return kBrowsers; }

std::string_view BrowserName(Browser browser) {
  switch (browser) {
    case Browser::kChrome: return "chrome";
    case Browser::kChromium: return "chromium";
    case Browser::kEdge: return "edge";
    case Browser::kFirefox: return "firefox";
  }
  // Reached only by a value outside the enum.
  return {};
}

std::string_view BrowserTitle(Browser browser) {
  switch (browser) {
    case Browser::kChrome: return "Google Chrome";
    case Browser::kChromium: return "Chromium";
    case Browser::kEdge: return "Microsoft Edge";
    case Browser::kFirefox: return "Firefox";
  }
  return {};
}

// The match is exact and case-sensitive: "edge" is found, "Edge" is not.
std::optional<Browser> BrowserByName(std::string_view name) {
  for (Browser b : kBrowsers) {
    if (BrowserName(b) == name) return b;
  }
  return std::nullopt;
}

bool IsChromiumFamily(Browser browser) { return browser != Browser::kFirefox; }

}  // namespace orvo
