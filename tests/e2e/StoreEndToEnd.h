#pragma once
// The fixture of the end-to-end tests: the demo store on loopback, a client
// of its admin API, and the app's settings for an installation on it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "StoreProcess.h"

class StoreEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { startStore(); }
  // Starts the store; tests with options of their own call it from their SetUp.
  void startStore(const merova::store::test::StartOptions& options = {}) {
    store = std::make_unique<merova::store::test::StoreProcess>(dir.path() + "/store", options);
    ASSERT_TRUE(store->running()) << store->startupError();
    cert = merova::store::test::certificateFromFile(store->certificatePath());
    client = std::make_unique<merova::store::test::StoreClient>(*store, cert.get());
  }

  // The app's opener records the addresses it is handed in `file` instead of launching them.
  void recordOpensIn(const std::string& file) {
    opens = file;
    setenv("MEROVA_RECORD_OPENS", opens.c_str(), 1);
  }
  void TearDown() override { unsetenv("MEROVA_RECORD_OPENS"); }
  // What the app has handed to the desktop so far, oldest first.
  std::vector<std::string> recordedOpens() const {
    std::ifstream in(opens);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(store->port()); }
  // The app on this store, installed in `container` with the keychain folder `keychain` (both under dir).
  std::vector<std::string> appArgs(const std::string& container, const std::string& keychain = "keychain") const {
    return {"--base-url", base(), "--trust-cert", store->certificatePath(), "--container", dir.path() + "/" + container,
            "--keychain-dir", dir.path() + "/" + keychain};
  }
  // What the store received, oldest first.
  nlohmann::json receivedRequests() {
    auto reply = client->send("GET", "/admin/requests");
    EXPECT_EQ(reply.status, 200u) << reply.error;
    return nlohmann::json::parse(reply.body);
  }

  merova::store::test::TempDir dir;
  std::string opens;  // set by recordOpensIn
  std::unique_ptr<merova::store::test::StoreProcess> store;
  merova::store::GObjectPtr<GTlsCertificate> cert;
  std::unique_ptr<merova::store::test::StoreClient> client;
};
