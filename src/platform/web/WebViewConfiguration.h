#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::web {

// A group of web views that share web content processes. A new pool is
// one of its own: its views share no process with others.
class ProcessPool {
 public:
  ProcessPool();
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
};

struct Preferences {
  bool javaScriptEnabled = true;
};

enum class WebsiteDataStore { DefaultPersistent, NonPersistent };

struct WebViewConfiguration {
  std::shared_ptr<ProcessPool> processPool = std::make_shared<ProcessPool>();
  Preferences preferences;
  WebsiteDataStore websiteDataStore = WebsiteDataStore::DefaultPersistent;
  // The application's own command schemes. A page's navigation to one never
  // loads; the navigation delegate hears of it with the frame it targets,
  // Main or Sub (an engine that learns the frame only later asks then).
  std::vector<std::string> commandSchemes;
};

}  // namespace platform::web
