#pragma once
// FFmpeg's libraries, loaded the first time a file is decoded rather than when
// the program starts: with their dependencies they are over a hundred shared
// libraries, about 100 ms of CPU at every start, which a game that never
// plays a video or audio file would pay for nothing. audio_decode.cpp and
// video.cpp, the only callers, go through this table; the libraries are the
// ones of the major versions the headers describe, as when they were linked.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vh::platform {

// X(library, function): every FFmpeg function the platform calls.
#define VH_MEDIA_FUNCTIONS(X)                 \
    X(avutil, av_malloc)                      \
    X(avutil, av_free)                        \
    X(avutil, av_frame_alloc)                 \
    X(avutil, av_frame_free)                  \
    X(avutil, av_frame_unref)                 \
    X(avutil, av_channel_layout_uninit)       \
    X(avutil, av_channel_layout_default)      \
    X(avutil, av_channel_layout_copy)         \
    X(avutil, av_channel_layout_compare)      \
    X(avutil, av_pix_fmt_desc_get)            \
    X(swresample, swr_alloc_set_opts2)        \
    X(swresample, swr_init)                   \
    X(swresample, swr_free)                   \
    X(swresample, swr_get_out_samples)        \
    X(swresample, swr_convert)                \
    X(swscale, sws_getCachedContext)          \
    X(swscale, sws_scale)                     \
    X(swscale, sws_freeContext)               \
    X(avcodec, avcodec_find_decoder)          \
    X(avcodec, avcodec_alloc_context3)        \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_open2)                 \
    X(avcodec, avcodec_free_context)          \
    X(avcodec, avcodec_send_packet)           \
    X(avcodec, avcodec_receive_frame)         \
    X(avcodec, avcodec_flush_buffers)         \
    X(avcodec, av_packet_alloc)               \
    X(avcodec, av_packet_free)                \
    X(avcodec, av_packet_unref)               \
    X(avformat, avformat_open_input)          \
    X(avformat, avformat_find_stream_info)    \
    X(avformat, avformat_close_input)         \
    X(avformat, avformat_seek_file)           \
    X(avformat, av_read_frame)                \
    X(avformat, av_seek_frame)

struct MediaLibrary {
#define VH_MEDIA_POINTER(library, function) decltype(&::function) function = nullptr;
    VH_MEDIA_FUNCTIONS(VH_MEDIA_POINTER)
#undef VH_MEDIA_POINTER
};

// The loaded functions, or null when a library or one of its functions is
// missing: then every file fails to open as one FFmpeg cannot read would,
// and the first failure is logged with the loader's reason. Loads on the
// first call, from whichever thread makes it; the libraries stay loaded.
const MediaLibrary* Media();

}  // namespace vh::platform
