/*
 * Drives the platform's media renderer to play a video with its sound, and judges progress from
 * text the renderer publishes. The constructor connects, attaches the outputs and opens the
 * published objects; after that the owner starts a video and polls isPlaying. Window, touch and
 * exit events only set flags or stop and restart the renderer, and the next poll turns them into
 * an answer. Without a renderer context the player stays usable but never reports a video as
 * playing.
 */
#include "app/shell/VideoPlayer.h"

#include "app/shell/Screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Gives each player its own context name, such as SampleVideoContext0 and then
// SampleVideoContext1, and so its own published objects.
int s_contextCounter = 0;

// Returns 0 for a failed open, the value that the callers test as "no file".
int openPublished(const char* context, const char* object)
{
    char path[100];
    std::snprintf(path, sizeof path, "/pps/services/multimedia/renderer/context/%s/%s", context, object);
    const int descriptor = pps_open(path);
    return descriptor > 0 ? descriptor : 0;
}

// Reads the current published text; an empty text when it cannot be read.
void readPublished(int descriptor, char* buffer, int size)
{
    if (pps_read(descriptor, buffer, size) < 0)
        buffer[0] = '\0';
}

} // namespace

VideoPlayer::VideoPlayer()
{
    char name[50];
    std::snprintf(name, sizeof name, "SampleVideoContext%i", s_contextCounter++);
    m_connection = mmr_connect(nullptr);
    if (m_connection)
        m_context = mmr_context_create(m_connection, name, 0, 0777);
    if (!m_context)
        return;
    m_videoOutput = mmr_output_attach(m_context, "screen:?winid=screenGroup&wingrp=screenGroup", "video");
    if (m_videoOutput < 0)
        logError();
    m_audioOutput = mmr_output_attach(m_context, "snd:/dev/snd/pcmPreferredp", "audio");
    if (m_audioOutput < 0)
        logError();
    m_stateFile = openPublished(name, "state");
    m_statusFile = openPublished(name, "status");
}

// Works inwards out: input, published files and outputs go before the context they belong to, and
// the connection goes last.
VideoPlayer::~VideoPlayer()
{
    if (m_context)
    {
        if (m_inputAttached)
            mmr_input_detach(m_context);
        if (m_stateFile)
            pps_close(m_stateFile);
        if (m_statusFile)
            pps_close(m_statusFile);
        mmr_output_detach(m_context, m_audioOutput);
        mmr_output_detach(m_context, m_videoOutput);
        mmr_context_destroy(m_context);
        m_context = nullptr;
        m_videoOutput = -1;
        m_audioOutput = -1;
        m_inputAttached = false;
    }
    mmr_disconnect(m_connection);
}

void VideoPlayer::logError()
{
    // The renderer's error details have no reader on this platform.
    mmr_error_info(m_context);
}

void VideoPlayer::play(const char* path)
{
    if (!m_context)
        return;
    m_inputAttached = true;
    if (mmr_input_attach(m_context, path, "track") < 0)
    {
        m_inputAttached = false;
        logError();
    }
    if (mmr_play(m_context) != 0)
        logError();
}

bool VideoPlayer::isPlaying()
{
    if (m_exitRequested)
        return false;
    if (m_statusFile)
    {
        // The position is noted on each poll so that resume has a place to return to:
        // "position::1500" stores 1500. A text without that key keeps the last known position.
        readPublished(m_statusFile, m_status, sizeof m_status);
        if (const char* position = std::strstr(m_status, "position::"))
            m_position = std::atoi(position + std::strlen("position::"));
    }
    if (!m_stateFile)
        return false;
    readPublished(m_stateFile, m_state, sizeof m_state);
    // A paused video counts as playing, although its renderer has been stopped, so the owner does
    // not move on to the next one. A skip ends it in either case.
    if (std::strstr(m_state, "state::playing") || m_paused)
        return !m_skipped;
    return false;
}

int VideoPlayer::stop()
{
    return m_context ? mmr_stop(m_context) : 0;
}

// Pausing is a full stop of the renderer; resume starts it again and seeks to the last position
// that isPlaying read.
void VideoPlayer::pause()
{
    m_paused = true;
    stop();
}

void VideoPlayer::resume()
{
    if (m_context)
    {
        if (mmr_play(m_context) != 0)
            logError();
        char position[16];
        std::snprintf(position, sizeof position, "%d", m_position);
        if (mmr_seek(m_context, position) != 0)
            logError();
    }
    // Cleared only after the restart and the seek have been requested.
    m_paused = false;
}

void VideoPlayer::onExit()
{
    stop();
    m_exitRequested = true;
}

void VideoPlayer::onScreenRotationChanged(int angle)
{
    screen_set_window_property_iv(Screen::instance().m_screenWindow, SCREEN_PROPERTY_ROTATION, &angle);
}

// The video with index 0 cannot be skipped by touch; later ones end at the next poll.
void VideoPlayer::onTouchRelease(int, int, int)
{
    if (m_videoIndex > 0)
        m_skipped = true;
}
