#!/bin/sh
# A private Kerberos realm for tests, entirely on loopback and in one
# directory: its krb5.conf and kdc.conf, a database and stash, the users
# "tester" and "other", the service keys "zyr/localhost" and
# "zyr/127.0.0.1" in the keytab, and then the KDC itself in the foreground
# (this script becomes it, so its pid is the KDC's). The system's Kerberos
# configuration and services are never used.
#
#   realm.sh DIRECTORY PORT
#
# Set for the realm's users (the caller exports them too):
#   KRB5_CONFIG=DIRECTORY/krb5.conf  KRB5_KDC_PROFILE=DIRECTORY/kdc.conf
#   KRB5CCNAME=FILE:DIRECTORY/ccache  KRB5_KTNAME=FILE:DIRECTORY/keytab
# A ticket: echo Tr0bix-test-pw | kinit tester@TROBIX.TEST
# Exits non-zero when a step of the set-up fails.
set -e

dir=$1
port=$2
realm=TROBIX.TEST
password=Tr0bix-test-pw
if [ -z "$dir" ] || [ -z "$port" ]; then
  echo "usage: realm.sh DIRECTORY PORT" >&2
  exit 2
fi

# The Kerberos library installed here has no setting for how long a client
# waits for the KDC's reply (its own short windows apply), so callers try
# kinit again when a loaded machine lets the KDC miss them.
cat > "$dir/krb5.conf" <<CONF
[libdefaults]
  default_realm = $realm
  dns_lookup_kdc = false
  dns_lookup_realm = false
  dns_canonicalize_hostname = false
  rdns = false
  udp_preference_limit = 1
[realms]
  $realm = {
    kdc = 127.0.0.1:$port
  }
[domain_realm]
  localhost = $realm
CONF
cat > "$dir/kdc.conf" <<CONF
[kdcdefaults]
  kdc_listen = 127.0.0.1:$port
  kdc_tcp_listen = 127.0.0.1:$port
[realms]
  $realm = {
    database_name = $dir/principal
    key_stash_file = $dir/stash
    acl_file = $dir/kadm5.acl
    max_life = 1h
  }
[logging]
  kdc = FILE:$dir/kdc.log
CONF
: > "$dir/kadm5.acl"

export KRB5_CONFIG="$dir/krb5.conf"
export KRB5_KDC_PROFILE="$dir/kdc.conf"
export KRB5_KTNAME="FILE:$dir/keytab"

/usr/sbin/kdb5_util -r $realm -P master-pw create -s
for query in "addprinc -pw $password tester" "addprinc -pw $password other" \
             "addprinc -randkey zyr/localhost" "addprinc -randkey zyr/127.0.0.1" \
             "ktadd -k $dir/keytab zyr/localhost" "ktadd -k $dir/keytab zyr/127.0.0.1"; do
  /usr/sbin/kadmin.local -r $realm -q "$query"
done
exec /usr/sbin/krb5kdc -n -r $realm
