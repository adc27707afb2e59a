// The error codes of VAST 4 that this player reports, to an ad's Error URLs through
// [ERRORCODE] and to the app as arg2 of NPLAYER_APP_AD_ERROR, and VMAP's own codes for a
// break's error tracking.
#pragma once

enum VAST_ERROR {
  VAST_ERROR_NONE = 0,
  VAST_ERROR_XML = 100,                 // the document is not parsable XML (or over the limits)
  VAST_ERROR_NOT_VAST = 101,            // XML, but not a VAST document
  VAST_ERROR_VERSION = 102,             // a VAST version this player does not support
  VAST_ERROR_TRAFFICKING = 200,         // an ad with no creative this player can play
  VAST_ERROR_LINEARITY = 201,           // only non-linear creatives
  VAST_ERROR_WRAPPER = 300,             // a wrapper without a tag URI, or a wrapper's other fault
  VAST_ERROR_WRAPPER_TIMEOUT = 301,     // a tag or wrapper URI unavailable or timed out
  VAST_ERROR_WRAPPER_LIMIT = 302,       // more wrappers than the limit
  VAST_ERROR_NO_ADS = 303,              // no ads after a wrapper, or an empty response
  VAST_ERROR_LINEAR = 400,              // the linear ad could not be shown
  VAST_ERROR_MEDIA_NOT_FOUND = 401,     // its media file cannot be found
  VAST_ERROR_MEDIA_TIMEOUT = 402,       // its media file did not load in time
  VAST_ERROR_NO_MEDIA = 403,            // no media file of a type and size this player plays
  VAST_ERROR_MEDIA_PLAYBACK = 405,      // the media file could not be played
  VAST_ERROR_UNDEFINED = 900,
};

enum VMAP_ERROR {
  VMAP_ERROR_SCHEMA = 1000,             // the VMAP document is not valid
  VMAP_ERROR_VERSION = 1001,            // a VMAP version this player does not support
  VMAP_ERROR_PARSING = 1002,            // the VMAP document could not be parsed
  VMAP_ERROR_BREAK_TYPE = 1003,         // a break of a type this player does not play
  VMAP_ERROR_AD_RESPONSE = 1004,        // the break's ad document said no ads, or another fault
  VMAP_ERROR_AD_PARSING = 1006,         // the break's ad document could not be read
  VMAP_ERROR_TIMEOUT = 1007,            // the break's ad document did not come in time
  VMAP_ERROR_RETRIEVAL = 1008,          // the break's ad document could not be retrieved
  VMAP_ERROR_UNDEFINED = 1009,
};
