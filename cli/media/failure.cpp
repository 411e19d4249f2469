/*
 * Turns an FFmpeg error code into text through av_strerror.
 */
#include "cli/media/failure.h"

#include "cli/media/ffmpeg.h"

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}
