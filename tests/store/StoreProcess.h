#pragma once

#include "GObjectPtr.h"
#include "Http.h"

#include <libsoup/soup.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace merova::store::test {

// Upper bound for anything the store should do at once; only guards against hangs.
inline constexpr std::chrono::seconds kDeadline{20};

struct Exit {
    bool finished = false; // false: killed after the deadline
    int status = -1;       // exit code when it exited normally
    std::string out;
    std::string err;
};

// Runs merova-store with args until it exits (or the deadline passes), capturing output.
Exit runStore(const std::vector<std::string>& args);

// A merova-store process serving on a free loopback port.
class StoreProcess {
public:
    explicit StoreProcess(const std::string& dataDir);
    ~StoreProcess();
    StoreProcess(const StoreProcess&) = delete;
    StoreProcess& operator=(const StoreProcess&) = delete;

    // Both lines arrived in the expected form; the details are in startupError().
    bool running() const { return port_ != 0; }
    const std::string& startupError() const { return startupError_; }
    std::uint16_t port() const { return port_; }
    const std::string& certificatePath() const { return certificatePath_; }
    std::string url(const std::string& pathAndQuery) const;

    // SIGTERM, then wait; the exit code, or nullopt if it had to be killed.
    std::optional<int> stop();

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::uint16_t port_ = 0;
    std::string certificatePath_;
    std::string startupError_;
};

struct Reply {
    unsigned status = 0;
    std::string contentType; // the full header value
    std::string body;
    std::string error;       // transport failure, empty on success
    GObjectPtr<GTlsCertificate> peerCertificate;
};

// HTTPS client that trusts exactly one certificate: the one the store printed.
class StoreClient {
public:
    static constexpr const char* kUserAgent = "merova-store-tests";

    StoreClient(const StoreProcess& store, GTlsCertificate* trusted);

    Reply send(const std::string& method, const std::string& pathAndQuery, const std::string& body = {},
               const HeaderList& headers = {});

private:
    const StoreProcess& store_;
    GTlsCertificate* trusted_;
    GObjectPtr<SoupSession> session_;
};

GObjectPtr<GTlsCertificate> certificateFromFile(const std::string& path);
std::string readFile(const std::string& path);

// A fresh private directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace merova::store::test
