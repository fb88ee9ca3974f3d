<?php
// HTTP tunnel script: relays one TCP conversation for a client that can
// only speak HTTP. Commands (query parameter "a"):
//   c  connect: opens the TCP connection to s:p and keeps this request
//      running as the relay for the whole conversation (answers nothing)
//   t  test: "OK:" tunnel port LF keep-alive seconds LF once the relay of
//      connection "id" is up
//   r  read: "OK:" and the bytes received from the server (waits for some)
//   w  write: the request body goes to the server; "OK:"
//   s  status: "OK:" when data is waiting, "NO:" when not yet
//   l  keep-alive: "OK:"
//   x  close: "OK:"; the relay ends
// r, w, s, l and x name the relay by "port". Errors answer "ER:" and a text.
// Targets are limited to the hosts in KW_TUNNEL_ALLOWED_HOSTS (comma
// separated; default: the loopback addresses).

const KEEPALIVE_SECONDS = 60;
const READ_CHUNK = 1048576;
const READ_WAIT_SECONDS = 20;
const STATUS_WAIT_SECONDS = 10;
const INBUF_LIMIT = 8388608;

function reply(string $text): void {
    header('Content-Type: application/octet-stream');
    header('Cache-Control: no-store');
    header('Content-Length: ' . strlen($text));
    echo $text;
}

function state_dir(): string {
    $d = getenv('KW_TUNNEL_STATE_DIR');
    return ($d !== false && $d !== '') ? $d : sys_get_temp_dir();
}

function state_file(string $id): ?string {
    if (!preg_match('/^[0-9]{1,10}_[0-9]{1,10}$/', $id)) return null;
    return state_dir() . '/kwtunnel_' . $id;
}

function host_allowed(string $host): bool {
    $list = getenv('KW_TUNNEL_ALLOWED_HOSTS');
    if ($list === false || $list === '') $list = '127.0.0.1,::1,localhost';
    foreach (explode(',', $list) as $h) {
        if (strcasecmp(trim($h), $host) === 0) return true;
    }
    return false;
}

// Sends one command to the relay and returns its whole answer.
function relay_command(int $port, string $command): string {
    if ($port <= 0 || $port > 65535) return 'ER:Tunnel is not connected';
    $c = @stream_socket_client("tcp://127.0.0.1:$port", $errno, $errstr, 5);
    if (!$c) return 'ER:Tunnel is closed';
    stream_set_timeout($c, 60);
    $off = 0;
    $len = strlen($command);
    while ($off < $len) {
        $n = @fwrite($c, substr($command, $off, 1048576));
        if ($n === false || $n === 0) { fclose($c); return 'ER:Tunnel is closed'; }
        $off += $n;
    }
    $answer = stream_get_contents($c);
    fclose($c);
    return ($answer === false || $answer === '') ? 'ER:Tunnel is closed' : $answer;
}

function run_relay(string $host, int $port, string $id): void {
    ignore_user_abort(true);
    set_time_limit(0);
    $file = state_file($id);
    if ($file === null) return;
    $target = (strpos($host, ':') !== false) ? "[$host]" : $host;
    $db = @stream_socket_client("tcp://$target:$port", $errno, $errstr, 10);
    if (!$db) {
        file_put_contents($file, 'ER:Cannot connect to ' . $host . ':' . $port . ': ' . $errstr);
        return;
    }
    $relay = stream_socket_server('tcp://127.0.0.1:0', $errno, $errstr);
    if (!$relay) {
        file_put_contents($file, 'ER:' . $errstr);
        fclose($db);
        return;
    }
    $name = stream_socket_get_name($relay, false);
    $relayPort = (int)substr($name, strrpos($name, ':') + 1);
    file_put_contents($file . '.tmp', 'OK:' . $relayPort . "\n" . KEEPALIVE_SECONDS . "\n");
    rename($file . '.tmp', $file);

    stream_set_blocking($db, false);
    $inbuf = '';
    $outbuf = '';
    $dbOpen = true;
    $pending = [];  // waiting "r" and "s" commands: [conn, kind, deadline]
    $lastActivity = microtime(true);
    $running = true;

    while ($running) {
        $read = [$relay];
        if ($dbOpen && strlen($inbuf) < INBUF_LIMIT) $read[] = $db;
        $write = ($dbOpen && $outbuf !== '') ? [$db] : [];
        $except = null;
        $n = @stream_select($read, $write, $except, 0, 200000);
        if ($n === false) break;
        foreach ($read as $r) {
            if ($r === $db) {
                $data = fread($db, READ_CHUNK);
                if ($data === false || ($data === '' && feof($db))) {
                    $dbOpen = false;
                } else {
                    $inbuf .= $data;
                }
            } elseif ($r === $relay) {
                $conn = @stream_socket_accept($relay, 5);
                if (!$conn) continue;
                stream_set_timeout($conn, 30);
                $line = fgets($conn, 64);
                if ($line === false) { fclose($conn); continue; }
                $lastActivity = microtime(true);
                $cmd = rtrim($line, "\r\n");
                if ($cmd === 'r' || $cmd === 's') {
                    $wait = $cmd === 'r' ? READ_WAIT_SECONDS : STATUS_WAIT_SECONDS;
                    $pending[] = [$conn, $cmd, microtime(true) + $wait];
                } elseif (strncmp($cmd, 'w ', 2) === 0) {
                    $len = (int)substr($cmd, 2);
                    $body = '';
                    while (strlen($body) < $len) {
                        $chunk = fread($conn, $len - strlen($body));
                        if ($chunk === false || $chunk === '') break;
                        $body .= $chunk;
                    }
                    if (!$dbOpen) {
                        fwrite($conn, 'ER:Server connection is closed');
                    } elseif (strlen($body) !== $len) {
                        fwrite($conn, 'ER:Incomplete data');
                    } else {
                        $outbuf .= $body;
                        fwrite($conn, 'OK:');
                    }
                    fclose($conn);
                } elseif ($cmd === 'l') {
                    fwrite($conn, 'OK:');
                    fclose($conn);
                } elseif ($cmd === 'x') {
                    fwrite($conn, 'OK:');
                    fclose($conn);
                    $running = false;
                } else {
                    fwrite($conn, 'ER:Unknown command');
                    fclose($conn);
                }
            }
        }
        foreach ($write as $w) {
            $written = @fwrite($db, $outbuf);
            if ($written === false) {
                $dbOpen = false;
            } elseif ($written > 0) {
                $outbuf = (string)substr($outbuf, $written);
            }
        }
        // Answer the waiting commands that can be answered now.
        $now = microtime(true);
        $still = [];
        foreach ($pending as [$conn, $kind, $deadline]) {
            $ready = $inbuf !== '' || !$dbOpen;
            if ($kind === 'r' && $ready) {
                $take = (string)substr($inbuf, 0, READ_CHUNK);
                $inbuf = (string)substr($inbuf, strlen($take));
                stream_set_blocking($conn, true);
                fwrite($conn, 'OK:' . $take);
                fclose($conn);
            } elseif ($kind === 's' && ($ready || $now >= $deadline)) {
                fwrite($conn, $ready ? 'OK:' : 'NO:');
                fclose($conn);
            } elseif ($kind === 'r' && $now >= $deadline) {
                fwrite($conn, 'OK:');
                fclose($conn);
            } else {
                $still[] = [$conn, $kind, $deadline];
            }
        }
        $pending = $still;
        if ($pending) $lastActivity = $now;
        if ($now - $lastActivity > 2 * KEEPALIVE_SECONDS) $running = false;
    }
    foreach ($pending as [$conn]) fclose($conn);
    fclose($relay);
    fclose($db);
    @unlink($file);
}

$action = $_GET['a'] ?? '';
switch ($action) {
    case 'c':
        $host = (string)($_GET['s'] ?? '');
        $port = (int)($_GET['p'] ?? 0);
        $id = (string)($_GET['id'] ?? '');
        if (!host_allowed($host) || $port <= 0 || $port > 65535 || state_file($id) === null) {
            reply('ER:Target is not allowed');
            break;
        }
        run_relay($host, $port, $id);
        break;
    case 't':
        $file = state_file((string)($_GET['id'] ?? ''));
        $state = ($file !== null && is_file($file)) ? file_get_contents($file) : false;
        reply($state === false ? 'ER:Tunnel is not ready' : $state);
        break;
    case 'r':
        reply(relay_command((int)($_GET['port'] ?? 0), "r\n"));
        break;
    case 'w':
        $body = file_get_contents('php://input');
        reply(relay_command((int)($_GET['port'] ?? 0), 'w ' . strlen($body) . "\n" . $body));
        break;
    case 's':
    case 'l':
    case 'x':
        reply(relay_command((int)($_GET['port'] ?? 0), $action . "\n"));
        break;
    default:
        reply('ER:Unknown command');
}
