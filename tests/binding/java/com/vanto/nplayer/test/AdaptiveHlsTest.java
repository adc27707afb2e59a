package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * An HLS master of two renditions (320x180 and 160x90, 8 s in 2 s segments) over the loopback
 * server, as an app meets it: the cap of setMaxVideoBitrate, and a switch told to onInfo
 * (1064, extra the new rendition's kbps), then to onVideoSizeChanged with the getters
 * answering the new size.
 */
class AdaptiveHlsTest extends OnePlayer {
    static final int SLOTS = 4;
    static final int HIGH_WIDTH = 320, HIGH_HEIGHT = 180;
    static final int LOW_WIDTH = 160, LOW_HEIGHT = 90;

    LoopbackServer server;
    final List<int[]> infos = new ArrayList<>();       // what onInfo heard: what, extra
    final List<int[]> sizes = new ArrayList<>();       // onVideoSizeChanged: told, then the getters

    @BeforeEach
    void serve() throws Exception {
        server = new LoopbackServer(Media.path("renditions"));
        mp.setOnInfoListener((p, what, extra) -> {
            synchronized (infos) {
                infos.add(new int[] {what, extra});
            }
            return true;
        });
        mp.setOnVideoSizeChangedListener((p, width, height) -> {
            synchronized (sizes) {
                sizes.add(new int[] {width, height, p.getVideoWidth(), p.getVideoHeight()});
            }
        });
    }

    @AfterEach
    void stopServing() throws Exception {
        server.close();
    }

    /** The declared bandwidths of the master, in kbps, in its order (the higher first). */
    static int[] declaredKbps() throws Exception {
        Matcher m = Pattern.compile("BANDWIDTH=(\\d+)")
                .matcher(Files.readString(Path.of(Media.path("renditions"), "master.m3u8")));
        int[] kbps = new int[2];
        for (int i = 0; i < kbps.length && m.find(); i++) kbps[i] = (int) (Long.parseLong(m.group(1)) / 1000);
        return kbps;
    }

    /** Segment requests of one rendition, by the server's log. */
    long segmentsOf(String rendition) throws Exception {
        return server.requestedPaths().stream().filter(p -> p.matches("/" + rendition + "_\\d+\\.ts")).count();
    }

    int renditionChanges() {
        synchronized (infos) {
            return (int) infos.stream().filter(i -> i[0] == NMediaPlayer.MEDIA_RENDITION_CHANGED).count();
        }
    }

    /**
     * A cap below the higher rendition, set before the source: the lower one plays from the
     * start, no switch is told, and of the higher one nothing is fetched beyond the start of
     * its first segment, which the demuxer reads from every rendition as the master opens.
     */
    @Test
    void aCapBelowTheHigherRenditionPlaysTheLowerOneAlone() throws Exception {
        assertThrows(IllegalArgumentException.class, () -> mp.setMaxVideoBitrate(-1));
        int[] kbps = declaredKbps();
        mp.setMaxVideoBitrate((kbps[0] + kbps[1]) / 2);
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setDataSource(server.url("master.m3u8"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_STARTED), events.codes().toString());
        assertEquals(LOW_WIDTH, mp.getVideoWidth());
        assertEquals(LOW_HEIGHT, mp.getVideoHeight());
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.codes().toString());
        assertEquals(0, renditionChanges(), events.codes().toString());
        assertEquals(SLOTS, segmentsOf("lo"));
        assertTrue(segmentsOf("hi") <= 1, server.requestedPaths().toString());
    }

    /**
     * The higher rendition chosen, then the cap set in onPrepared before the start: the next
     * segment comes from the lower one, told to onInfo with its kbps and then by its size,
     * which the getters already answer inside onVideoSizeChanged.
     */
    @Test
    void aSwitchIsToldToOnInfoAndTheSizeFollowsIt() throws Exception {
        int[] kbps = declaredKbps();
        int[] atPrepared = new int[2];
        mp.setOnPreparedListener(p -> {
            atPrepared[0] = p.getVideoWidth();
            atPrepared[1] = p.getVideoHeight();
            p.setMaxVideoBitrate((kbps[0] + kbps[1]) / 2);
            p.start();
        });
        mp.setDataSource(server.url("master.m3u8"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.codes().toString());
        assertEquals(List.of(HIGH_WIDTH, HIGH_HEIGHT), List.of(atPrepared[0], atPrepared[1]), "the higher one first");
        List<int[]> heard;
        synchronized (infos) {
            heard = new ArrayList<>(infos);
        }
        assertEquals(1, renditionChanges(), events.codes().toString());
        assertTrue(heard.stream().anyMatch(i -> i[0] == NMediaPlayer.MEDIA_RENDITION_CHANGED && i[1] == kbps[1]),
                "onInfo heard no 1064 with " + kbps[1] + " kbps");
        synchronized (sizes) {
            assertFalse(sizes.isEmpty());
            int[] last = sizes.get(sizes.size() - 1);
            assertEquals(List.of(LOW_WIDTH, LOW_HEIGHT, LOW_WIDTH, LOW_HEIGHT), List.of(last[0], last[1], last[2], last[3]),
                    "the last size told, and what the getters answered then");
        }
        List<Integer> codes = events.codes();
        assertTrue(codes.indexOf(NMediaPlayer.MEDIA_RENDITION_CHANGED) < codes.lastIndexOf(NMediaPlayer.MEDIA_VIDEO_SIZE),
                "the size is told after the switch: " + codes);
    }
}
