package com.vanto.nplayer.test;

import com.vanto.nplayer.NMediaPlayer;
import java.lang.reflect.Field;

/** Reaches into a player the way no app would: its handle, and a player never set up. */
public final class Players {
    private Players() {}

    public static int handle(NMediaPlayer mp) throws ReflectiveOperationException {
        return handleField().getInt(mp);
    }

    public static void forgeHandle(NMediaPlayer mp, int handle) throws ReflectiveOperationException {
        handleField().setInt(mp, handle);
    }

    /** An NMediaPlayer whose constructor never ran: native_setup was never called. */
    public static NMediaPlayer neverSetUp() throws ReflectiveOperationException {
        Field f = Class.forName("sun.misc.Unsafe").getDeclaredField("theUnsafe");
        f.setAccessible(true);
        Object unsafe = f.get(null);
        return (NMediaPlayer) unsafe.getClass().getMethod("allocateInstance", Class.class)
                .invoke(unsafe, NMediaPlayer.class);
    }

    private static Field handleField() throws NoSuchFieldException {
        Field f = NMediaPlayer.class.getDeclaredField("mNativeContext");
        f.setAccessible(true);
        return f;
    }
}
