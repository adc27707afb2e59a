package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import android.view.Surface;
import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;

/**
 * Every native of NMediaPlayer on an object without a native player: never set up, after
 * release, and with handles no player ever had. Each behaves as its row says: the exact
 * exception class and message (null: none), or a quiet result.
 */
class WithoutPlayerTest {
    interface Call { Object run(NMediaPlayer mp) throws Exception; }

    static final String ISE = "java.lang.IllegalStateException";
    static final String IAE = "java.lang.IllegalArgumentException";

    /** name, call, exception class (null: returns normally), message, or the result. */
    static final Object[][] ROWS = {
        {"addPostADUrl", (Call) mp -> { mp.addPostADUrl("post.mp4"); return null; }, ISE, null},
        {"addPostADUrl(null)", (Call) mp -> { mp.addPostADUrl(null); return null; }, ISE, null},
        {"setDataSource", (Call) mp -> { mp.setDataSource("a.mp4"); return null; }, ISE, null},
        {"setDataSource(null)", (Call) mp -> { mp.setDataSource(null); return null; }, ISE, null},
        {"_setVideoSurface", (Call) mp -> { mp.setSurface(new Surface()); return null; }, IAE,
            "com_vanto_nplayer_NNPlayer_setVideoSurface"},
        {"prepare", (Call) mp -> { mp.prepare(); return null; }, ISE, "com_vanto_nplayer_NNPlayer_prepare failed"},
        {"prepareAsync", (Call) mp -> { mp.prepareAsync(); return null; }, ISE,
            "com_vanto_nplayer_NNPlayer_prepare failed"},
        {"_start", (Call) mp -> { mp.start(); return null; }, ISE, "com_vanto_nplayer_NNPlayer_start failed"},
        {"_stop", (Call) mp -> { mp.stop(); return null; }, ISE, "com_vanto_nplayer_NNPlayer_stop failed"},
        {"getVideoWidth", (Call) NMediaPlayer::getVideoWidth, ISE, null},
        {"getVideoHeight", (Call) NMediaPlayer::getVideoHeight, ISE, null},
        {"seekTo", (Call) mp -> { mp.seekTo(1000); return "done"; }, null, "done"},
        {"_pause", (Call) mp -> { mp.pause(); return null; }, ISE, "com_vanto_nplayer_NNPlayer_pause failed"},
        {"isPlaying", (Call) NMediaPlayer::isPlaying, null, false},
        {"isSeeking", (Call) NMediaPlayer::isSeeking, null, false},
        {"getCurrentPosition", (Call) NMediaPlayer::getCurrentPosition, ISE, null},
        {"getDuration", (Call) NMediaPlayer::getDuration, ISE, null},
        {"_release", (Call) mp -> { mp.release(); return null; }, ISE, null},
        {"_reset", (Call) mp -> { mp.reset(); return null; }, ISE, null},
        {"setAudioStreamType", (Call) mp -> { mp.setAudioStreamType(3); return null; }, ISE, null},
        {"native_suspend_resume(true)", (Call) NMediaPlayer::suspend, ISE, null},
        {"native_suspend_resume(false)", (Call) NMediaPlayer::resume, ISE, null},
        {"getFileDuration", (Call) mp -> mp.getFileDuration(Media.path("main.mp4")), null, 0},
        {"registerAVcodec", (Call) mp -> { mp.registerAVcodec(); return "done"; }, null, "done"},
        {"setHttpUserAgent", (Call) mp -> { mp.setHttpUserAgent("agent"); return null; }, ISE, null},
        {"setVideoOrientation", (Call) mp -> { mp.setVideoOrientation(1); return null; }, ISE, null},
        {"changeVideoSize", (Call) mp -> { mp.changeVideoSize(320, 240); return null; }, ISE, null},
        {"_setVideoScalingMode", (Call) mp -> { mp.setVideoScalingMode(2); return null; }, ISE, null},
    };

    static NMediaPlayer released() {
        NMediaPlayer mp = new NMediaPlayer();
        mp.release();
        return mp;
    }

    static NMediaPlayer forged(int handle) {
        try {
            NMediaPlayer mp = Players.neverSetUp();
            Players.forgeHandle(mp, handle);
            return mp;
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    static final Object[][] STATES = {
        {"never set up", (Function<Void, NMediaPlayer>) v -> forged(0)},
        {"released", (Function<Void, NMediaPlayer>) v -> released()},
        {"forged handle", (Function<Void, NMediaPlayer>) v -> forged(0x7ead)},
        {"negative handle", (Function<Void, NMediaPlayer>) v -> forged(-1)},
        {"smallest int", (Function<Void, NMediaPlayer>) v -> forged(Integer.MIN_VALUE)},
    };

    @TestFactory
    @SuppressWarnings("unchecked")
    Stream<DynamicTest> everyNativeTakesItsColumn() {
        List<DynamicTest> tests = new ArrayList<>();
        for (Object[] state : STATES) {
            for (Object[] row : ROWS) {
                tests.add(DynamicTest.dynamicTest(state[0] + ": " + row[0], () -> {
                    NMediaPlayer mp = ((Function<Void, NMediaPlayer>) state[1]).apply(null);
                    int handleBefore = Players.handle(mp);
                    check(mp, (Call) row[1], (String) row[2], row[3]);
                    // A released player's handle reads 0; a forged one is left as it was.
                    assertEquals(handleBefore, Players.handle(mp));
                }));
            }
        }
        return tests.stream();
    }

    static void check(NMediaPlayer mp, Call call, String exception, Object expected) throws Exception {
        if (exception == null) {
            assertEquals(expected, call.run(mp));
            return;
        }
        Throwable t = assertThrows(Throwable.class, () -> call.run(mp));
        assertEquals(exception, t.getClass().getName());
        assertEquals(expected, t.getMessage());
    }

    @TestFactory
    Stream<DynamicTest> releaseClearsTheHandleFirst() {
        return Stream.of(DynamicTest.dynamicTest("handle reads 0 after release", () -> {
            NMediaPlayer mp = new NMediaPlayer();
            assertFalse(Players.handle(mp) == 0);
            mp.release();
            assertEquals(0, Players.handle(mp));
            assertNull(assertThrows(IllegalStateException.class, mp::getDuration).getMessage());
        }));
    }
}
