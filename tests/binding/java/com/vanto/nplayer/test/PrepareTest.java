package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.view.Surface;
import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.time.Duration;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The natives with a player: arguments they refuse, prepare twice, and the EGL bridge a prepare makes. */
class PrepareTest {
    static final String ISE_PREPARE =
        "prepare: this data source is already prepared or preparing; call reset() or setDataSource() first";
    /** How long a call may take when sLock is free; far above the real figure. */
    static final Duration PROMPT = Duration.ofSeconds(10);

    NMediaPlayer mp;
    Events events = new Events();

    @BeforeEach
    void setUp() {
        mp = new NMediaPlayer();
        mp.setOnEventListener(events);
    }

    @AfterEach
    void tearDown() {
        mp.release();
        NMediaPlayer.setEGLClassPath("com/vanto/nplayer/EGLUtil");
        TestEGL.reset(TestEGL.Mode.DELEGATE);
    }

    interface StringCall { void run(NMediaPlayer mp, String s); }

    @Test
    void nullStringsAreRefusedAndLeaveTheLockFree() {
        Object[][] calls = {
            {(StringCall) NMediaPlayer::setDataSource, "setDataSource: the source is null"},
            {(StringCall) NMediaPlayer::addPostADUrl, "addPostADUrl: the URL is null"},
            {(StringCall) NMediaPlayer::setHttpUserAgent, "setHttpUserAgent: the user agent is null"},
        };
        for (Object[] row : calls) {
            StringCall call = (StringCall) row[0];
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> call.run(mp, null));
            assertEquals(row[1], e.getMessage());
            assertEquals(0, assertTimeoutPreemptively(PROMPT, mp::getDuration));
        }
    }

    @Test
    void aUserAgentWithALineBreakIsRefusedAndOthersAreTaken() {
        String[] refused = {"agent\r", "agent\n", "agent\r\nX-Injected: 1"};
        for (String agent : refused) {
            IllegalArgumentException e =
                    assertThrows(IllegalArgumentException.class, () -> mp.setHttpUserAgent(agent), agent);
            assertEquals("setHttpUserAgent: a user agent holds no CR or LF", e.getMessage());
            assertEquals(0, assertTimeoutPreemptively(PROMPT, mp::getDuration));
        }
        for (String agent : new String[] {"nplayer-test/1.0 (binding)", ""}) {
            mp.setHttpUserAgent(agent);
        }
    }

    @Test
    void aNullSurfaceIsTheSurfaceGoneAndIsAcceptedAsANewOneIs() {
        mp.setSurface(null);
        mp.setSurface(new Surface());
        assertEquals(0, assertTimeoutPreemptively(PROMPT, mp::getDuration));
    }

    @Test
    void beforeADataSourceThePlayerAnswersQuietly() {
        assertEquals(0, mp.getCurrentPosition());
        assertEquals(0, mp.getDuration());
        assertEquals(0, mp.getVideoWidth());
        assertFalse(mp.isPlaying());
        assertFalse(mp.isSeeking());
        assertEquals(0, mp.suspend());
        assertEquals(0, mp.resume());
        mp.setAudioStreamType(3);
        for (String path : new String[] {Media.path("main.mp4"), "/no/such/file.mp4", ""}) {
            assertEquals(0, mp.getFileDuration(path));
        }
    }

    /** onError's extra is the cause, Android's MEDIA_ERROR_* extra: here a file that is not there. */
    @Test
    void anUnplayableSourceGivesOnErrorItsCause() throws Exception {
        java.util.concurrent.CompletableFuture<int[]> error = new java.util.concurrent.CompletableFuture<>();
        mp.setOnErrorListener((p, what, extra) -> error.complete(new int[] {what, extra}));
        mp.setDataSource("/no/such/file.mp4");
        mp.prepareAsync();
        int[] got = error.get(Events.WAIT_MS, java.util.concurrent.TimeUnit.MILLISECONDS);
        assertEquals(NMediaPlayer.MEDIA_OPEN_FAILED, got[0]);
        assertEquals(NMediaPlayer.MEDIA_ERROR_IO, got[1]);
    }

    /** Without a data source (none set, a refused one, or one reset away) a prepare has nothing to answer with. */
    @Test
    void aPrepareWithoutADataSourceIsRefusedAtOnce() throws Exception {
        String expected = "prepare: no data source set; call setDataSource() first";
        assertEquals(expected, assertThrows(IllegalStateException.class, mp::prepareAsync).getMessage());
        assertEquals(expected, assertThrows(IllegalStateException.class, mp::prepare).getMessage());
        assertThrows(IllegalArgumentException.class, () -> mp.setDataSource(""));
        assertEquals(expected, assertThrows(IllegalStateException.class, mp::prepareAsync).getMessage());
        mp.setDataSource(Media.path("main.mp4"));
        mp.reset();
        assertEquals(expected, assertThrows(IllegalStateException.class, mp::prepareAsync).getMessage());
        // The player is still usable.
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepareAsync();
        assertNotNull(events.await(NMediaPlayer.MEDIA_PREPARED));
    }

    @Test
    void aSecondPrepareIsRefusedAndThePlayerPlaysOn() throws Exception {
        NMediaPlayer.setEGLClassPath(TestEGL.PATH);
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepare();
        assertEquals(ISE_PREPARE, assertThrows(IllegalStateException.class, mp::prepare).getMessage());
        assertEquals(ISE_PREPARE, assertThrows(IllegalStateException.class, mp::prepareAsync).getMessage());
        assertNotNull(events.await(NMediaPlayer.MEDIA_PREPARED));
        mp.start();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED));
        assertEquals(1, events.codes().stream().filter(c -> c == NMediaPlayer.MEDIA_PREPARED).count());
        assertFalse(events.codes().contains(NMediaPlayer.MEDIA_PREPARE_FAILED), events.all().toString());
        assertEquals(1, TestEGL.inits.get());
        assertTrue(TestEGL.presents.get() > 0);
    }

    @Test
    void afterAResetTheNewPreparesBridgeDraws() throws Exception {
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepare();
        assertNotNull(events.await(NMediaPlayer.MEDIA_PREPARED));
        mp.reset();
        NMediaPlayer.setEGLClassPath(TestEGL.PATH);
        TestEGL.reset(TestEGL.Mode.DELEGATE);
        mp.setDataSource(Media.path("main.mp4"));
        mp.prepareAsync();
        assertNotNull(events.awaitNth(NMediaPlayer.MEDIA_PREPARED, 2));
        mp.start();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED));
        assertEquals(1, TestEGL.inits.get());
        assertTrue(TestEGL.presents.get() > 0);
    }

    @Test
    void anEGLClassThatDoesNotExistFailsThePrepareCallButNotThePlayback() throws Exception {
        NMediaPlayer.setEGLClassPath("com/vanto/nplayer/NoSuchEGL");
        int presented = EGLUtil.presentedFrames();
        mp.setDataSource(Media.path("main.mp4"));
        RuntimeException e = assertThrows(RuntimeException.class, mp::prepare);
        assertEquals(RuntimeException.class, e.getClass());
        assertEquals("prepare: the EGL class com/vanto/nplayer/NoSuchEGL was not found (see setEGLClassPath); "
            + "the video is not drawn", e.getMessage());
        assertNotNull(events.await(NMediaPlayer.MEDIA_PREPARED));
        mp.start();
        assertNotNull(events.await(NMediaPlayer.MEDIA_ALL_COMPLETED));
        assertEquals(presented, EGLUtil.presentedFrames(), "no video drawn");
    }
}
