#!/usr/bin/env bash
# with-webdav.sh COMMAND...: runs COMMAND beside a private Apache httpd serving one folder
# over WebDAV (mod_dav, mod_dav_fs) on HTTPS, with Basic authentication. COMMAND sees:
#   PAPERLIFT_WEBDAV_URL           https://localhost:PORT/dav/, the folder (trusted test CA)
#   PAPERLIFT_WEBDAV_NEXTCLOUD_URL https://localhost:PORT/remote.php/dav/files/USER/, the same
#                                  folder at the address a Nextcloud server gives USER's files
#   PAPERLIFT_WEBDAV_USER          the account's user name (USER above)
#   PAPERLIFT_WEBDAV_PASSWORD      its password
#   PAPERLIFT_WEBDAV_DATA          the served folder on disk, to check what was stored
#   PAPERLIFT_WEBDAV_LOG           Apache's access log, a line per request as it ends:
#                                  [TIME] "METHOD PATH HTTP/1.1" STATUS BYTES DURATION ms
# Needs PAPERLIFT_TEST_CA_DIR (made by scripts/make-test-ca.sh). With PAPERLIFT_WEBDAV_KEEP set
# to a folder, that folder is the one served and is kept afterwards (the demo's data lives
# on from run to run); otherwise a private folder is served and removed at the end.
#
# Apache runs in the foreground from a configuration of its own in a private folder; nothing
# of the machine's Apache (/etc/apache2, its service, its ports) is used or started.
# Started as root, Apache refuses to serve as root (AH00526 at a "User root" line, and
# without a User line its children fail to switch to uid -1), so its children then run as
# www-data, Debian's web server user, which owns the data folder and the lock database:
# whatever COMMAND puts into PAPERLIFT_WEBDAV_DATA itself must stay writable for www-data.
# Started by any other user, Apache and its children all run as that user.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
ca=${PAPERLIFT_TEST_CA_DIR:?}
user=tester
password=secret
modules=/usr/lib/apache2/modules
work=$(mktemp -d)
data=${PAPERLIFT_WEBDAV_KEEP:-$work/data}
pid=

cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

show_logs() {
  echo "--- Apache error log ---" >&2
  cat "$work/apache.out" "$work/error.log" 2>/dev/null | tail -n 50 >&2
  echo "--- Apache access log ---" >&2
  tail -n 50 "$work/access.log" >&2 2>/dev/null
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# write_config PORT
write_config() {
  local run_as=
  [ "$(id -u)" -eq 0 ] && run_as="User www-data
Group www-data"
  cat >"$work/httpd.conf" <<EOF
ServerRoot "$work"
ServerName localhost
PidFile "$work/httpd.pid"
DefaultRuntimeDir "$work"
Mutex file:$work default
ErrorLog "$work/error.log"
LogLevel warn
CustomLog "$work/access.log" "%t \"%r\" %>s %b %{ms}T ms"
$run_as

LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule alias_module $modules/mod_alias.so
LoadModule mime_module $modules/mod_mime.so
# As on Debian's own server, where it is enabled: a folder asked for without its trailing
# slash is answered 301 to the address with it, for PROPFIND, MKCOL and PUT as for GET.
LoadModule dir_module $modules/mod_dir.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
LoadModule ssl_module $modules/mod_ssl.so

# One process of a few threads: enough for a client and a test side by side.
StartServers 1
ServerLimit 2
ThreadsPerChild 16
MinSpareThreads 1
MaxSpareThreads 32
MaxRequestWorkers 32

Listen 127.0.0.1:$1 https
SSLEngine on
SSLCertificateFile "$ca/server.pem"
SSLCertificateKeyFile "$ca/server.key"
SSLSessionCache "shmcb:$work/ssl-sessions(512000)"

TypesConfig /etc/mime.types
# Since 2.4.54 a body may have at most 1 GiB (1 GiB passes, one byte more is refused with
# 413 before any of it is read); 0 lifts the limit for larger uploads.
LimitRequestBody 0
# Timeout bounds each wait for the client's next packet, not a whole request, so a long
# upload that keeps sending is never cut. mod_reqtimeout, which Debian's own server enables
# (a body must arrive at 500 bytes a second), is not loaded: a test may hold an upload still.
Timeout 60

DocumentRoot "$work/empty"
<Directory />
  Require all denied
  AllowOverride None
  Options None
</Directory>

# DavDepthInfinity stays off, as on a stock server: PROPFIND with Depth infinity, or with no
# Depth, is refused with 403. A PUT is written into a hidden .davfs.tmp file beside its name
# and renamed when complete, so the data folder only ever shows whole files.
DavLockDB "$work/locks/lockdb"
Alias /dav/ "$data/"
Alias /remote.php/dav/files/$user/ "$data/"
<Directory "$data">
  Dav On
  AuthType Basic
  AuthName "Paperlift tests"
  AuthBasicProvider file
  AuthUserFile "$work/htpasswd"
  Require valid-user
</Directory>
EOF
}

# answers PORT: true once Apache answers HTTPS requests with any status. The folder's 401
# (no credentials sent) leaves no line in the error log, unlike a refused path.
answers() {
  local code
  code=$(curl --silent --output /dev/null --max-time 5 --write-out '%{http_code}' \
    --cacert "$ca/ca.pem" "https://localhost:$1/dav/")
  [ "$code" != 000 ]
}

"$source_dir/scripts/make-test-ca.sh" "$ca" >/dev/null || exit 1
mkdir -p "$data"
mkdir "$work/locks" "$work/empty"
/usr/bin/htpasswd -cb "$work/htpasswd" "$user" "$password" 2>/dev/null || exit 1
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  chown -R www-data:www-data "$data" "$work/locks"
fi

# A port found free may be taken before Apache binds it: then another one is tried.
for attempt in 1 2 3 4 5; do
  port=$(free_port)
  write_config "$port"
  /usr/sbin/apache2 -f "$work/httpd.conf" -DFOREGROUND </dev/null >"$work/apache.out" 2>&1 &
  pid=$!
  until answers "$port"; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && break
  wait "$pid" 2>/dev/null
  pid=
  if ! grep -q AH00072 "$work/apache.out" || [ "$attempt" -eq 5 ]; then
    echo "Apache did not start:" >&2
    show_logs
    exit 1
  fi
done

export PAPERLIFT_WEBDAV_URL="https://localhost:$port/dav/"
export PAPERLIFT_WEBDAV_NEXTCLOUD_URL="https://localhost:$port/remote.php/dav/files/$user/"
export PAPERLIFT_WEBDAV_USER=$user
export PAPERLIFT_WEBDAV_PASSWORD=$password
export PAPERLIFT_WEBDAV_DATA="$data"
export PAPERLIFT_WEBDAV_LOG="$work/access.log"
"$@"
status=$?
[ $status -ne 0 ] && show_logs
exit $status
