#pragma once
#include <cstdint>
#include <memory>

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
};

}  // namespace platform::web
