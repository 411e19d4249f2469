// The options that fill an OutputChoice: parsing ffmpeg's spellings, and the combinations refused.
#pragma once

#include <string>

#include "cli/media/output_choice.h"

struct Options;

// The setters of the options table; each throws UsageError naming the option.
void SetStartTime(Options& o, const std::string& value);
void SetDuration(Options& o, const std::string& value);
void SetEndTime(Options& o, const std::string& value);
void AddStreamMap(Options& o, const std::string& value);
void SetVideoCodec(Options& o, const std::string& value);
void SetAudioCodec(Options& o, const std::string& value);
void SetSubtitleCodec(Options& o, const std::string& value);
void SetQp(Options& o, const std::string& value);
void SetPixelFormat(Options& o, const std::string& value);
void SetContainer(Options& o, const std::string& value);
void SetLogLevel(Options& o, const std::string& value);

// The combinations the options refuse together (-y with -n, -crf with -qp, -t with -to, an end
// before the start, trimming or codecs without -o); throws UsageError.
void CheckOutputChoice(const Options& o);

// A -map as parsed; throws UsageError.
StreamMap ParseStreamMap(const std::string& text);
