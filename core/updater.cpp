/*
 * Connects one application's update settings to the functions that carry out an update.
 * UpdateController supplies its stored repo, version and names to an Updater; ModuleUpdater, the
 * real one, forwards to the core's free functions and adds the fetchers and the public key. An
 * update runs as check, then download_and_apply with the record it found; converge and cleanup
 * deal with installed copies and need no check first.
 */
#include "core/updater.h"

#include "core/install_convergence.h"
#include "core/release_config.h"

namespace zentavo::core {

ModuleUpdater::ModuleUpdater(Fetchers fetchers)
    : fetchers_(std::move(fetchers)) {}

CheckResult ModuleUpdater::check_for_update(const std::string& repo,
                                            const std::string& current_version,
                                            const std::string& asset_match) {
    return core::check_for_update(repo, current_version, asset_match, fetchers_.fetch_json);
}

std::string ModuleUpdater::update_download_path(const std::string& asset_name) {
    return core::update_download_path(asset_name);
}

bool ModuleUpdater::download(const std::string& url, const std::string& dest,
                             std::int64_t expected_size, const std::string& signature_url,
                             const ProgressCallback& progress_cb, const CancelCallback& cancel) {
    // The signature's address comes from the caller but the key from update_public_key(), so a
    // release record cannot bring its own key.
    return core::download(url, dest, expected_size, {signature_url, update_public_key()},
                          fetchers_.fetch_stream, progress_cb, cancel);
}

bool ModuleUpdater::apply_update(const std::string& installer_path) {
    // The core:: prefix matters: an unqualified call would find this method first and recurse
    // without end.
    return core::apply_update(installer_path);
}

bool ModuleUpdater::ensure_canonical_install(const std::string& appid, const std::string& exe_name,
                                             const std::string& running_version) {
    return core::ensure_canonical_install(appid, exe_name, running_version);
}

void ModuleUpdater::cleanup_stray_copies(const std::string& appid, const std::string& exe_name,
                                         const std::vector<std::string>& extra_folders) {
    core::cleanup_stray_copies(appid, exe_name, extra_folders);
}

// updater must not be null, since each action calls through it; several controllers may share one.
UpdateController::UpdateController(std::string repo, std::string current_version,
                                   std::string asset_match, std::string appid, std::string exe_name,
                                   std::shared_ptr<Updater> updater)
    : repo_(std::move(repo))
    , current_(std::move(current_version))
    , asset_match_(std::move(asset_match))
    , appid_(std::move(appid))
    , exe_name_(std::move(exe_name))
    , updater_(std::move(updater)) {}

CheckResult UpdateController::check() const {
    return updater_->check_for_update(repo_, current_, asset_match_);
}

std::string UpdateController::download_and_apply(const UpdateInfo& info,
                                                 const ProgressCallback& progress_cb,
                                                 const CancelCallback& cancel) const {
    const std::string path = updater_->update_download_path(info.name);
    // A false here returns before apply_update, so an installer whose download did not succeed is
    // never started.
    if (!updater_->download(info.url, path, info.size, info.signature_url, progress_cb, cancel))
        return RESULT_DOWNLOAD_FAILED;
    if (!updater_->apply_update(path))
        return RESULT_APPLY_DECLINED;
    return RESULT_APPLIED;
}

bool UpdateController::converge() const {
    return updater_->ensure_canonical_install(appid_, exe_name_, current_);
}

void UpdateController::cleanup() const {
    // The configuration holds no extra folders, so the list is empty.
    updater_->cleanup_stray_copies(appid_, exe_name_, {});
}

} // namespace zentavo::core
