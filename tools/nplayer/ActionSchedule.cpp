/*
 * Compares the playback position with the start times in the options and fires what is due: seeks,
 * then pauses, surface changes and snapshots. The end of a pause, or of a surface's absence, is
 * measured on the log's clock instead, so a pause can end while the position stands still. A
 * snapshot has two stages: arming asks the EGL side for the next frame, whose pixels land in a
 * slot under its mutex, and a writing pass turns the filled slot into a PNG. One flag per entry
 * and stage keeps an action from firing twice, and idle() reads the same flags.
 */
#include "ActionSchedule.h"

#include <SLES/NSLDevice.h>

#include <string>
#include <utility>

#include "PngWriter.h"

namespace {

constexpr int kBytesPerRgbaPixel = 4;

}  // namespace

ActionSchedule::ActionSchedule(const Options& options, EventLog& log, Controls controls, NHeadlessEGL* egl,
                               NoSurface no_surface, bool plain_snapshot_lines)
    : options_(options),
      log_(log),
      controls_(std::move(controls)),
      egl_(egl),
      no_surface_(no_surface),
      plain_snapshot_lines_(plain_snapshot_lines),
      seek_done_(options.seeks.size(), false),
      pause_done_(options.pauses.size(), false),
      gone_done_(options.surface_gones.size(), false),
      snapshot_armed_(options.snapshots.size(), false),
      snapshot_written_(options.snapshots.size(), false) {
  // Each slot lives on the heap because its mutex cannot be moved and the frame callback keeps the
  // slot's address.
  for (size_t i = 0; i < options_.snapshots.size(); ++i) snapshots_.push_back(std::make_unique<PendingSnapshot>());
}

void ActionSchedule::step(int position) {
  int64_t now = log_.sinceStartMs();
  fireSeeks(position);
  firePauses(position, now);
  fireSurfaceGones(position, now);
  armSnapshots(position);
  writeSnapshots(position);
}

bool ActionSchedule::idle() const {
  auto all = [](const std::vector<bool>& done) {
    for (bool d : done)
      if (!d) return false;
    return true;
  };
  // A snapshot without a surface is never taken: only one that can come is waited for.
  const bool snapshots_done = (!egl_ && no_surface_ == kSkipQuietly) ||
                              (!egl_ && all(snapshot_armed_)) || all(snapshot_written_);
  // The flags alone are not enough: once a pause or a surface loss has fired, its flag is set
  // while the resume or the return is still owed.
  return all(seek_done_) && all(pause_done_) && resume_at_ms_ < 0 && all(gone_done_) &&
         surface_back_at_ms_ < 0 && snapshots_done;
}

void ActionSchedule::fireSeeks(int position) {
  for (size_t i = 0; i < options_.seeks.size(); ++i) {
    if (seek_done_[i] || position < options_.seeks[i].at_ms) continue;
    // Marked by entry, not by position, so a seek from 5000 ms back to 2000 ms does not fire again
    // when playback reaches 5000 once more.
    seek_done_[i] = true;
    seek_times_us_.push_back(nsl_now_us());
    controls_.seek_to(static_cast<int>(options_.seeks[i].to_ms));
  }
}

// A pause ends before the next may begin, so pauses never overlap.
void ActionSchedule::firePauses(int position, int64_t now) {
  // The resume comes first so that a waiting pause can start in the same step. Two pauses at 1000
  // ms for 500 and 300 ms run back to back.
  if (resume_at_ms_ >= 0 && now >= resume_at_ms_) {
    resume_at_ms_ = -1;
    controls_.resume();
  }
  for (size_t i = 0; i < options_.pauses.size(); ++i) {
    if (pause_done_[i] || resume_at_ms_ >= 0 || position < options_.pauses[i].at_ms) continue;
    pause_done_[i] = true;
    controls_.pause();
    resume_at_ms_ = now + options_.pauses[i].for_ms;
  }
}

// The surface comes back before the next may go, so that surface changes never overlap.
void ActionSchedule::fireSurfaceGones(int position, int64_t now) {
  if (surface_back_at_ms_ >= 0 && now >= surface_back_at_ms_) {
    surface_back_at_ms_ = -1;
    giveSurface(true);
  }
  // This holds back only the loss of a surface; one already taken away returns above whatever item
  // is playing.
  const bool main = !controls_.main_playing || controls_.main_playing();
  for (size_t i = 0; i < options_.surface_gones.size(); ++i) {
    if (gone_done_[i] || surface_back_at_ms_ >= 0 || !main || position < options_.surface_gones[i].at_ms) continue;
    gone_done_[i] = true;
    giveSurface(false);
    surface_back_at_ms_ = now + options_.surface_gones[i].for_ms;
  }
}

// In the order an app's window goes and comes on a phone: the app lets go of the surface
// (surfaceDestroyed) before the window's surface is destroyed, and a new one exists before
// the app hands it over (surfaceCreated).
void ActionSchedule::giveSurface(bool given) {
  if (!given && controls_.set_surface) controls_.set_surface(false);
  if (egl_) egl_->setSurfaceGone(!given);
  if (!given) return;
  surface_given_us_.push_back(nsl_now_us());
  if (controls_.set_surface) controls_.set_surface(true);
}

void ActionSchedule::armSnapshots(int position) {
  for (size_t i = 0; i < options_.snapshots.size(); ++i) {
    if (snapshot_armed_[i] || position < options_.snapshots[i].at_ms) continue;
    if (!egl_ && no_surface_ == kSkipQuietly) continue;
    snapshot_armed_[i] = true;
    if (!egl_) {
      log_.print("nplayer: no surface for the snapshot at %lld ms (--no-video-output)\n",
                 static_cast<long long>(options_.snapshots[i].at_ms));
      continue;
    }
    PendingSnapshot* slot = snapshots_[i].get();
    // The callback holds a bare pointer to the slot, so the schedule must outlive a pending read.
    // Widening the width first keeps the byte count out of int: 640x360 gives 921600.
    egl_->readNextFrame([slot](const uint8_t* rgba, int width, int height) {
      std::lock_guard<std::mutex> guard(slot->mutex);
      slot->rgba.assign(rgba, rgba + static_cast<size_t>(width) * height * kBytesPerRgbaPixel);
      slot->width = width;
      slot->height = height;
      slot->ready = true;
    });
  }
}

void ActionSchedule::writeSnapshots(int position) {
  for (size_t i = 0; i < snapshots_.size(); ++i) {
    PendingSnapshot* slot = snapshots_[i].get();
    std::lock_guard<std::mutex> guard(slot->mutex);
    if (!slot->ready) continue;
    slot->ready = false;
    // Set even when the PNG cannot be written, so a failed file does not keep idle() false.
    snapshot_written_[i] = true;
    const std::string& file = options_.snapshots[i].file;
    if (!writePng(file, slot->rgba.data(), slot->width, slot->height))
      log_.print("nplayer: cannot write %s\n", file.c_str());
    else if (options_.porcelain)
      log_.print("snapshot %lld %d %s\n", static_cast<long long>(log_.sinceStartMs()), position, file.c_str());
    else if (plain_snapshot_lines_)
      log_.print("%ssnapshot at %.3f s: %s\n", log_.lineStart(), position / 1000.0, file.c_str());
  }
}
