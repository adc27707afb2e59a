package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.vanto.nplayer.NMediaPlayer;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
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
    /** The server's start on a busy machine (python, the TLS set-up). */
    static final long SERVER_START_S = 20;

    @TempDir Path certs;
    Process server;
    int port;
    final List<NMediaPlayer> players = new ArrayList<>();

    @BeforeEach
    void serve() throws Exception {
        String support = Path.of(System.getProperty("nplayer.source"), "tests", "support").toString();
        Process make = new ProcessBuilder("bash", support + "/make_test_certificates.sh", certs.toString())
                .redirectErrorStream(true).start();
        make.getInputStream().readAllBytes();
        assertEquals(0, make.waitFor(), "openssl could not make the test certificates");
        server = new ProcessBuilder("python3", support + "/http_server.py", System.getProperty("nplayer.media"),
                "--tls", certs.resolve("good.pem").toString(), certs.resolve("good.key").toString())
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        BufferedReader out = new BufferedReader(new InputStreamReader(server.getInputStream(), StandardCharsets.UTF_8));
        port = Integer.parseInt(out.readLine().trim());
    }

    @AfterEach
    void tearDown() throws Exception {
        for (NMediaPlayer mp : players) mp.release();
        if (server != null) {
            server.getOutputStream().close();  // the server ends at stdin EOF
            if (!server.waitFor(SERVER_START_S, TimeUnit.SECONDS)) server.destroyForcibly().waitFor();
        }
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
