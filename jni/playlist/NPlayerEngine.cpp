/*
 * Applies the whole settings record to the new NPlayer in the constructor, before any caller can
 * set a source or prepare.
 */
#include "NPlayerEngine.h"

NPlayerEngine::NPlayerEngine(const PlaylistEngineSettings& settings) {
  // The same listener is passed twice when the countdown is wanted; otherwise the second argument
  // is null.
  player_.setListener(settings.listener, settings.countdown ? settings.listener : nullptr);
  player_.setAdTimes(settings.ad_times);
  player_.setPresentedEvent(settings.tracked);
  player_.setObserver(settings.observer);
  player_.setTrustedCertificates(settings.trusted_certificates.c_str());
  player_.setMaxVideoBitrate(settings.max_video_kbps);
  if (settings.video_orientation >= 0) player_.setVideoOrientation(settings.video_orientation);
  player_.setVideoScalingMode(settings.video_scaling_mode);
  player_.setVolume(settings.volume_left, settings.volume_right);
  if (settings.kind == PlaylistItemKind::kMain) {
    player_.setLooping(settings.looping);
    player_.setPlaybackSpeed(settings.speed);
  }
  if (settings.surface_width > 0 && settings.surface_height > 0)
    player_.changeVideoSize(settings.surface_width, settings.surface_height);
  // Only a missing surface needs telling, through this class's own override, which passes NPlayer
  // a null handle.
  if (!settings.surface_given) setVideoSurface(false);
}
