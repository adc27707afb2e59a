// Fuzzes the readers of ad servers' documents: any bytes must parse or fail with a code,
// never crash, hang or read past the end, and what is read keeps its shape. The first
// input byte picks how the rest is used:
//   bit 0: expand the control bytes 1..9 and 11..25 into VAST and VMAP element names and
//   attributes, so the fuzzer reaches the readers without having to guess them;
//   bit 1: read it as a VMAP document (else as VAST);
//   bit 2: also fill the text's macros and read it as a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The readers are compiled into this target so that the coverage instrumentation sees
// their branches; the library is built without it.
#include "AdMacros.cpp"
#include "AdTime.cpp"
#include "AdXml.cpp"
#include "VastParser.cpp"
#include "VmapParser.cpp"

namespace {

constexpr uint8_t kExpandTokens = 1;
constexpr uint8_t kAsVmap = 2;
constexpr uint8_t kMacrosAndTimes = 4;

const char* const kTokens[] = {
    nullptr, "<VAST version=\"4.1\">", "<Ad sequence=\"", "<InLine>", "<Wrapper><VASTAdTagURI>",
    "<Creatives><Creative><Linear skipoffset=\"", "<Duration>", "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" bitrate=\"",
    "<TrackingEvents><Tracking event=\"progress\" offset=\"", "<Impression>", nullptr,
    "<Error>", "<![CDATA[", "]]>", "</", ">", "\">",
    "<vmap:VMAP xmlns:vmap=\"v\" version=\"1.0\">", "<vmap:AdBreak timeOffset=\"", "<vmap:AdSource><vmap:VASTAdData>",
    "<vmap:AdTagURI>", "<vmap:TrackingEvents><vmap:Tracking event=\"", "00:00:", "%", "[ERRORCODE]",
};
constexpr size_t kTokenCount = sizeof(kTokens) / sizeof(kTokens[0]);

std::string expandTokens(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < kTokenCount && kTokens[data[i]]) out += kTokens[data[i]];
    else out += static_cast<char>(data[i]);
  }
  return out;
}

void require(bool condition) {
  if (!condition) abort();
}

void checkVast(const VastDocument& doc) {
  for (const VastAd& ad : doc.ads) {
    require(ad.sequence >= 0);
    for (const VastTracking& t : ad.linear.tracking) {
      require(!t.url.empty() && !t.event.empty());
      if (t.event == "progress") require(t.offset_ms >= 0 || (t.offset_percent >= 0 && t.offset_percent <= 100));
    }
    for (const VastMediaFile& f : ad.linear.media_files) require(!f.url.empty() && f.bitrate_kbps >= 0);
    require(ad.linear.skip_percent <= 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string text = (mode & kExpandTokens) ? expandTokens(data + 1, size - 1)
                                            : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & kAsVmap) {
    pugi::xml_document xml;
    if (AdXml::parse(text, &xml)) {
      VmapDocument doc;
      int error = VmapParser::parseElement(xml.document_element(), &doc);
      require(error == 0 || error == VMAP_ERROR_SCHEMA || error == VMAP_ERROR_VERSION);
      for (const VmapBreak& brk : doc.breaks) {
        require(brk.offset.kind != AdOffset::kNone);
        if (brk.has_inline && brk.inline_error == VAST_ERROR_NONE) checkVast(brk.inline_vast);
      }
    }
  } else {
    VastDocument doc;
    VAST_ERROR error = VastParser::parse(text, &doc);
    require(error == VAST_ERROR_NONE || error == VAST_ERROR_XML || error == VAST_ERROR_NOT_VAST ||
            error == VAST_ERROR_VERSION);
    if (error == VAST_ERROR_NONE) checkVast(doc);
    else require(doc.ads.empty());
  }
  if (mode & kMacrosAndTimes) {
    AdMacroValues values;
    values.cache_busting = "12345678";
    values.timestamp = "t";
    std::string expanded = AdMacros::expand(text, values);
    require(expanded.find("[ERRORCODE]") == std::string::npos);
    int64_t ms = AdTime::clock(text);
    require(ms >= -1);
    AdOffset offset = AdTime::breakOffset(text);
    require(offset.kind != AdOffset::kPercent || (offset.value >= 0 && offset.value <= 100));
  }
  return 0;
}
