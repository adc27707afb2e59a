package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vanto.nplayer.NMediaPlayer;
import java.io.InputStream;
import java.net.URL;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * An ad tag from Java, against the loopback ad server: the VAST ad plays before the main
 * video, a tap on it returns its click-through and its advertiser hears of it, and a tag
 * that fails tells its VAST code through onADError while the main video plays.
 */
class AdServerTest {
    @TempDir Path root;
    LoopbackServer server;
    String base;
    final List<NMediaPlayer> players = new ArrayList<>();

    @BeforeEach
    void serve() throws Exception {
        Files.copy(Path.of(Media.path("pre0.mp4")), root.resolve("ad.mp4"));
        server = new LoopbackServer(root.toString());
        base = "http://127.0.0.1:" + server.port + "/";
    }

    @AfterEach
    void tearDown() throws Exception {
        for (NMediaPlayer mp : players) mp.release();
        if (server != null) server.close();
    }

    /** The paths the server was asked for, in order. */
    List<String> asked() throws Exception {
        List<String> paths = new ArrayList<>();
        try (InputStream in = new URL(base + "_log").openStream()) {
            for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n"))
                if (!line.isEmpty()) paths.add(URLDecoder.decode(line.split("\t")[0], StandardCharsets.UTF_8));
        }
        return paths;
    }

    NMediaPlayer player(Events events, NMediaPlayer.OnADListener ads) {
        NMediaPlayer mp = new NMediaPlayer();
        players.add(mp);
        mp.setOnEventListener(events);
        mp.setOnADListener(ads);
        mp.setOnPreparedListener(NMediaPlayer::start);
        return mp;
    }

    /** An OnADListener that only keeps what a test looks at. */
    static class Ads implements NMediaPlayer.OnADListener {
        final AtomicReference<String> clicked = new AtomicReference<>();
        final List<int[]> errors = new ArrayList<>();
        public void onADStarted(NMediaPlayer p, int index) { clicked.set(p.onAdClicked()); }
        public void onADEnded(NMediaPlayer p, int index) {}
        public void onADCountdown(NMediaPlayer p, int seconds) {}
        public void onPlaylistEnd(NMediaPlayer p) {}
        @Override public synchronized void onADError(NMediaPlayer p, int index, int code) {
            errors.add(new int[] {index, code});
        }
    }

    @Test
    void theAdPlaysAndATapReturnsItsClickThroughAndIsTracked() throws Exception {
        Files.writeString(root.resolve("vast.xml"), "<VAST version=\"4.1\"><Ad id=\"a\"><InLine><AdSystem>t</AdSystem>"
                + "<Impression>" + base + "t/impression</Impression><Creatives><Creative><Linear>"
                + "<Duration>00:00:02</Duration><VideoClicks><ClickThrough>https://advertiser.example/landing"
                + "</ClickThrough><ClickTracking>" + base + "t/click</ClickTracking></VideoClicks><MediaFiles>"
                + "<MediaFile delivery=\"progressive\" type=\"video/mp4\" bitrate=\"300\">" + base + "ad.mp4"
                + "</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>");
        Events events = new Events();
        Ads ads = new Ads();
        NMediaPlayer mp = player(events, ads);
        mp.setAdTagUrl(base + "vast.xml");
        mp.setAdMaxBitrate(1000);
        assertNull(mp.onAdClicked(), "no ad plays yet");
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.all().toString());
        assertEquals("https://advertiser.example/landing", ads.clicked.get());
        List<String> paths = asked();
        // The tap's ping is sent from the player's own thread: wait for it a little.
        for (int i = 0; i < 100 && !paths.contains("/t/click"); i++) {
            Thread.sleep(20);
            paths = asked();
        }
        assertEquals(1, paths.stream().filter("/t/click"::equals).count(), paths.toString());
        assertEquals(1, paths.stream().filter("/t/impression"::equals).count(), paths.toString());
        assertTrue(paths.indexOf("/vast.xml") < paths.indexOf("/ad.mp4"), paths.toString());
        assertTrue(events.codes().contains(NMediaPlayer.MEDIA_AD_STARTED), events.all().toString());
        // The impression and the tap, counted by the player as the server heard them.
        int[] pings = mp.getAdPings(1000);
        assertEquals(2, pings[0]);
        assertEquals(0, pings[1]);
        assertThrows(IllegalArgumentException.class, () -> mp.getAdPings(-1));

        // nplayer-java's summary counts them as nplayer's does.
        NplayerJavaTest.Run run = NplayerJavaTest.run("nplayer-java", "play", Media.path("main.mp4"), "--ad-tag",
                base + "vast.xml", "--porcelain");
        assertEquals(0, run.status(), run.stderr());
        assertTrue(run.lines().stream().anyMatch(l -> l.startsWith("summary ") && l.contains(" pings=1 pings_lost=0 ")),
                run.lines().toString());
    }

    @Test
    void aBrokenTagIsAnAdErrorAndTheMainVideoPlays() throws Exception {
        Files.writeString(root.resolve("broken.xml"), "<VAST version=\"4.1\"><Ad>");
        Events events = new Events();
        Ads ads = new Ads();
        NMediaPlayer mp = player(events, ads);
        mp.setAdTagUrl(base + "broken.xml");
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED), events.all().toString());
        synchronized (ads) {
            assertEquals(1, ads.errors.size());
            assertEquals(-1, ads.errors.get(0)[0]);
            assertEquals(100, ads.errors.get(0)[1]);
        }
        assertThrows(IllegalArgumentException.class, () -> mp.setAdTagUrl("rtmp://127.0.0.1/live"));
        assertThrows(IllegalArgumentException.class, () -> mp.setAdMaxBitrate(0));
    }
}
