#pragma once
// The site configuration: the store's base addresses and the endpoint
// table. Construction fills every field from the store base address
// setting; nothing changes them afterwards, so all instances are equal.
#include <map>
#include <optional>
#include <string>

class globalInfo {
 public:
  globalInfo();

  const std::string& domains() const { return domains_; }
  const std::string& apiDomain2() const { return apiDomain2_; }
  const std::string& cookieDomain() const { return cookieDomain_; }
  const std::map<std::string, std::string>& tabUrl() const { return tabUrl_; }
  // The endpoint's address; nullopt for a key not in the table.
  std::optional<std::string> endpoint(const std::string& key) const;

 private:
  std::string domains_, apiDomain2_, cookieDomain_;
  std::map<std::string, std::string> tabUrl_;
};
