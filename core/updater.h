#pragma once

#include "core/release_check.h"
#include "core/release_download.h"

#include <memory>
#include <string>
#include <vector>

namespace zentavo::core {

// The six operations the update actions are made of. ModuleUpdater is the real one; tests pass
// a substitute that makes no network or registry calls. Implementations must allow calls from a
// background thread: the console checks and downloads off its GUI thread.
class Updater {
public:
    virtual ~Updater() = default;
    virtual CheckResult check_for_update(const std::string& repo,
                                         const std::string& current_version,
                                         const std::string& asset_match) = 0;
    virtual std::string update_download_path(const std::string& asset_name) = 0;
    virtual bool download(const std::string& url, const std::string& dest,
                          std::int64_t expected_size, const std::string& signature_url,
                          const ProgressCallback& progress_cb, const CancelCallback& cancel) = 0;
    virtual bool apply_update(const std::string& installer_path) = 0;
    virtual bool ensure_canonical_install(const std::string& appid, const std::string& exe_name,
                                          const std::string& running_version) = 0;
    virtual void cleanup_stray_copies(const std::string& appid, const std::string& exe_name,
                                      const std::vector<std::string>& extra_folders) = 0;
};

// How the real operations reach the network; the core has no HTTP client of its own.
struct Fetchers {
    FetchJson fetch_json;
    FetchStream fetch_stream;
};

// The release check, download, installer start and convergence of this module, with the given
// fetchers and the deployment's update key.
class ModuleUpdater final : public Updater {
public:
    explicit ModuleUpdater(Fetchers fetchers);

    CheckResult check_for_update(const std::string& repo, const std::string& current_version,
                                 const std::string& asset_match) override;
    std::string update_download_path(const std::string& asset_name) override;
    bool download(const std::string& url, const std::string& dest, std::int64_t expected_size,
                  const std::string& signature_url, const ProgressCallback& progress_cb,
                  const CancelCallback& cancel) override;
    bool apply_update(const std::string& installer_path) override;
    bool ensure_canonical_install(const std::string& appid, const std::string& exe_name,
                                  const std::string& running_version) override;
    void cleanup_stray_copies(const std::string& appid, const std::string& exe_name,
                              const std::vector<std::string>& extra_folders) override;

private:
    Fetchers fetchers_;
};

// Result words of download_and_apply.
inline constexpr const char* RESULT_APPLIED = "applied";
inline constexpr const char* RESULT_DOWNLOAD_FAILED = "download-failed";
inline constexpr const char* RESULT_APPLY_DECLINED = "apply-declined";

// One application's update configuration and its four actions. Its members are fixed at
// construction, so a background thread may use it while the GUI thread does too.
class UpdateController {
public:
    UpdateController(std::string repo, std::string current_version, std::string asset_match,
                     std::string appid, std::string exe_name, std::shared_ptr<Updater> updater);

    const std::string& repo() const { return repo_; }
    const std::string& current() const { return current_; }
    const std::string& asset_match() const { return asset_match_; }
    const std::string& appid() const { return appid_; }
    const std::string& exe_name() const { return exe_name_; }

    CheckResult check() const;
    // Downloads the record's installer to the temporary folder and starts it: RESULT_APPLIED,
    // RESULT_DOWNLOAD_FAILED, or RESULT_APPLY_DECLINED (the installer then stays where it is).
    std::string download_and_apply(const UpdateInfo& info, const ProgressCallback& progress_cb = {},
                                   const CancelCallback& cancel = {}) const;
    // True when this process handed over to the installed copy and must end now.
    bool converge() const;
    void cleanup() const;

private:
    std::string repo_;
    std::string current_;
    std::string asset_match_;
    std::string appid_;
    std::string exe_name_;
    std::shared_ptr<Updater> updater_;
};

} // namespace zentavo::core
