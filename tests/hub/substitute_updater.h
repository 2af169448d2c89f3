/*
 * Answers checks, downloads and installs from fields a test sets, and records how often they were
 * called and, for checks and downloads, on which thread. The counters and the hold flag are atomic
 * because a test may use them while a worker is inside a call. The other fields are plain, so they
 * have to be set before the work starts, and the thread ids read after it has finished.
 */
#pragma once

#include "core/updater.h"

#include <QDeadlineTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::testing {

// The update operations answering as a test tells them, from whatever thread calls them, noting
// where the work ran; no network, no registry, no installer.
class SubstituteUpdater final : public core::Updater {
public:
    core::CheckResult check_for_update(const std::string&, const std::string&,
                                       const std::string&) override {
        check_thread = std::this_thread::get_id();
        // Counted before the throw, so a check that fails this way shows up in the counter too.
        ++checks;
        if (check_throws)
            throw std::runtime_error("worker failed");
        return check_result;
    }
    std::string update_download_path(const std::string& name) override { return "/tmp/" + name; }
    bool download(const std::string&, const std::string&, std::int64_t, const std::string&,
                  const core::ProgressCallback& progress_cb,
                  const core::CancelCallback& cancel) override {
        download_thread = std::this_thread::get_id();
        ++downloads;
        // Reported before any waiting, so a test can see a download in progress while it is held.
        progress_cb(40);
        // Ends the wait after 10 seconds even if the test never releases it; the download then
        // carries on as if released.
        const QDeadlineTimer held(10000);
        while (hold && !held.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (wait_for_cancel) {
            const QDeadlineTimer deadline(10000);
            while (!cancel() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // False both after a cancel and when the 10 seconds run out; download_ok has no say in
            // this mode.
            return false;
        }
        return download_ok;
    }
    bool apply_update(const std::string&) override {
        ++applies;
        return apply_ok;
    }
    bool ensure_canonical_install(const std::string&, const std::string&,
                                  const std::string&) override {
        return false;
    }
    void cleanup_stray_copies(const std::string&, const std::string&,
                              const std::vector<std::string>&) override {}

    core::CheckResult check_result = core::CheckResult::none();
    bool check_throws = false;
    bool download_ok = true;
    bool apply_ok = true;
    bool wait_for_cancel = false;
    std::atomic<bool> hold = false; // the download waits until released
    std::atomic<int> checks = 0;
    std::atomic<int> downloads = 0;
    std::atomic<int> applies = 0;
    std::thread::id check_thread;
    std::thread::id download_thread;
};

// A release newer than the controllers' "1.2.10" of these tests.
inline const core::UpdateInfo NEWER_RELEASE{
    "v1.3.0", "https://x.invalid/S.exe",    "ZentavoHQ-Server-Setup.exe", 4242,
    "notes",  "https://x.invalid/S.exe.sig"};

} // namespace zentavo::testing
