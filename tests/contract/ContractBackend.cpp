/*
 * Gives each contract test a started backend over its own temporary folder, and looks up the test
 * site's pages and received headers.
 */
#include "ContractBackend.h"

#include <glib.h>
#include <stdlib.h>

#include <filesystem>

namespace contract {

const Page* pageAt(const std::string& path) {
  for (const Page& p : kPages)
    if (path == p.path) return &p;
  return nullptr;
}

size_t SeenRequest::count(const std::string& name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), name.c_str()) == 0) ++n;
  return n;
}

// The first match wins; an absent header and an empty one both give "", and only count() tells
// them apart.
std::string SeenRequest::value(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

void ContractTest::SetUp() {
  ASSERT_FALSE(folder_.path().empty());
  backend_ = GetParam().make();
  backend_->options().containerDir = folder_.path() + "/container";
  backend_->options().keychainDir = folder_.path() + "/keychain";
  backend_->options().resourcesDir = MEROVA_RESOURCES_DIR;
  ASSERT_TRUE(backend_->start());
}

void ContractTest::TearDown() {
  // GoogleTest runs this even after SetUp fails on the folder check, when backend_ is still null.
  if (backend_) backend_->stop();
  backend_.reset();
}

void ContractTest::relaunch() {
  // The backend object is kept, so the next launch uses the folders SetUp chose.
  backend_->stop();
  ASSERT_TRUE(backend_->start());
}

std::string backendName(const ::testing::TestParamInfo<ContractTest::ParamType>& info) { return info.param.name; }

}  // namespace contract
