package com.vanto.nplayer.test;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.URI;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** tests/support/http_server.py for a Java test: started on a folder, stopped at its end. */
final class LoopbackServer {
    /** The server's stop on a busy machine. */
    static final long STOP_S = 20;

    final Process process;
    final int port;

    /** Serves `root`; `extra` are the script's further arguments (--tls CERT KEY). */
    LoopbackServer(String root, String... extra) throws Exception {
        List<String> command = new ArrayList<>(List.of("python3", support() + "/http_server.py", root));
        command.addAll(List.of(extra));
        process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        port = Integer.parseInt(out.readLine().trim());
    }

    String url(String path) {
        return "http://127.0.0.1:" + port + "/" + path;
    }

    /** The paths of the requests it answered so far, in order (its /_log). */
    List<String> requestedPaths() throws Exception {
        List<String> paths = new ArrayList<>();
        try (BufferedReader log = new BufferedReader(new InputStreamReader(
                URI.create(url("_log")).toURL().openStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = log.readLine()) != null; ) {
                if (!line.isEmpty()) paths.add(URLDecoder.decode(line.split("\t", -1)[0], StandardCharsets.UTF_8));
            }
        }
        return paths;
    }

    static String support() {
        return Path.of(System.getProperty("nplayer.source"), "tests", "support").toString();
    }

    void close() throws Exception {
        process.getOutputStream().close();  // the server ends at stdin EOF
        if (!process.waitFor(STOP_S, TimeUnit.SECONDS)) process.destroyForcibly().waitFor();
    }
}
