package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.vanto.nplayer.NMediaPlayer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * HTTPS from Java, against the loopback test server with a certificate under an authority
 * that openssl makes for the run: it plays once the app trusts that authority, and is
 * refused (MEDIA_OPEN_FAILED, never prepared) by a player that trusts the system's only.
 */
class HttpsTest {
    @TempDir Path certs;
    LoopbackServer server;
    int port;
    final List<NMediaPlayer> players = new ArrayList<>();

    @BeforeEach
    void serve() throws Exception {
        Process make = new ProcessBuilder("bash", LoopbackServer.support() + "/make_test_certificates.sh", certs.toString())
                .redirectErrorStream(true).start();
        make.getInputStream().readAllBytes();
        assertEquals(0, make.waitFor(), "openssl could not make the test certificates");
        server = new LoopbackServer(System.getProperty("nplayer.media"),
                "--tls", certs.resolve("good.pem").toString(), certs.resolve("good.key").toString());
        port = server.port;
    }

    @AfterEach
    void tearDown() throws Exception {
        for (NMediaPlayer mp : players) mp.release();
        if (server != null) server.close();
    }

    NMediaPlayer player(Events events) {
        NMediaPlayer mp = new NMediaPlayer();
        players.add(mp);
        mp.setOnEventListener(events);
        mp.setOnPreparedListener(NMediaPlayer::start);
        return mp;
    }

    @Test
    void playsUnderTheAppsAuthorityAndIsRefusedWithoutIt() throws Exception {
        String url = "https://127.0.0.1:" + port + "/main.mp4";

        Events trusted = new Events();
        NMediaPlayer mp = player(trusted);
        mp.setTrustedCertificates(certs.resolve("ca.pem").toString());
        mp.setDataSource(url);
        mp.prepareAsync();
        assertNotNull(trusted.await(NMediaPlayer.MEDIA_ALL_COMPLETED), trusted.all().toString());
        assertFalse(trusted.codes().contains(NMediaPlayer.MEDIA_OPEN_FAILED), trusted.all().toString());

        Events refused = new Events();
        NMediaPlayer other = player(refused);
        other.setDataSource(url);
        other.prepareAsync();
        assertNotNull(refused.await(NMediaPlayer.MEDIA_OPEN_FAILED), refused.all().toString());
        assertFalse(refused.codes().contains(NMediaPlayer.MEDIA_PREPARED), refused.all().toString());
    }

    @Test
    void aNullPathIsAnIllegalArgument() {
        NMediaPlayer mp = player(new Events());
        assertThrows(IllegalArgumentException.class, () -> mp.setTrustedCertificates(null));
    }
}
