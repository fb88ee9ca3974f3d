-- Oracle's types and their arithmetic. Schema ora holds what the translated
-- SQL names; it comes before pg_catalog in every session's search path, so
-- its functions and operators win over the built-in ones of the same shape.
CREATE EXTENSION IF NOT EXISTS orafce;
CREATE SCHEMA ora;
CREATE SCHEMA sys;
SET search_path = ora, oracle, pg_catalog, public;

-- DATE: a time stamp of whole seconds, a type of its own so that its
-- arithmetic is Oracle's (d + 1 is a day later, d - d is days) and describe
-- tells it from TIMESTAMP. It shares the storage and functions of timestamp.
CREATE TYPE ora.date;
CREATE FUNCTION ora.date_in(cstring, oid, integer) RETURNS ora.date LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_in';
CREATE FUNCTION ora.date_out(ora.date) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_out';
CREATE FUNCTION ora.date_recv(internal, oid, integer) RETURNS ora.date LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_recv';
CREATE FUNCTION ora.date_send(ora.date) RETURNS bytea LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_send';
CREATE TYPE ora.date (INPUT = ora.date_in, OUTPUT = ora.date_out, RECEIVE = ora.date_recv, SEND = ora.date_send,
                      INTERNALLENGTH = 8, PASSEDBYVALUE, ALIGNMENT = double, CATEGORY = 'D');

CREATE CAST (ora.date AS timestamp) WITHOUT FUNCTION AS IMPLICIT;

-- ROWID: a text of 18 characters, a type of its own so that describe tells
-- it from text (rows carry it in the ROWID form). It shares text's storage.
CREATE TYPE ora.rowid_t;
CREATE FUNCTION ora.rowid_in(cstring) RETURNS ora.rowid_t LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textin';
CREATE FUNCTION ora.rowid_out(ora.rowid_t) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textout';
CREATE FUNCTION ora.rowid_recv(internal) RETURNS ora.rowid_t LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textrecv';
CREATE FUNCTION ora.rowid_send(ora.rowid_t) RETURNS bytea LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textsend';
CREATE TYPE ora.rowid_t (INPUT = ora.rowid_in, OUTPUT = ora.rowid_out, RECEIVE = ora.rowid_recv, SEND = ora.rowid_send,
                         INTERNALLENGTH = VARIABLE, STORAGE = extended, CATEGORY = 'S', COLLATABLE = true);
CREATE CAST (ora.rowid_t AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS ora.rowid_t) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE CAST (ora.rowid_t AS varchar) WITHOUT FUNCTION AS IMPLICIT;
-- INTERVAL YEAR TO MONTH binds: a domain keeps their kind where a bind is
-- selected as it is (describe shows a domain as its base type and modifier)
CREATE DOMAIN ora.interval_ym AS interval year to month;
-- a time stamp rounded to whole seconds, taken as a DATE
CREATE FUNCTION ora.date_round(timestamp, integer) RETURNS ora.date LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_scale';
CREATE FUNCTION ora.date_of(timestamp) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_round($1, 0) $$;
CREATE FUNCTION ora.date_of(timestamptz) RETURNS ora.date LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_of(CAST($1 AS timestamp)) $$;
CREATE FUNCTION ora.date_of(pg_catalog.date) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_of(CAST($1 AS timestamp)) $$;
CREATE FUNCTION ora.date_of(text) RETURNS ora.date LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_of(CAST($1 AS timestamp)) $$;
CREATE FUNCTION ora.date_tstz(ora.date) RETURNS timestamptz LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST($1 AS timestamp) AS timestamptz) $$;
CREATE FUNCTION ora.date_pgdate(ora.date) RETURNS pg_catalog.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST($1 AS timestamp) AS pg_catalog.date) $$;
CREATE CAST (timestamp AS ora.date) WITH FUNCTION ora.date_of(timestamp) AS ASSIGNMENT;
CREATE CAST (timestamptz AS ora.date) WITH FUNCTION ora.date_of(timestamptz) AS ASSIGNMENT;
CREATE CAST (pg_catalog.date AS ora.date) WITH FUNCTION ora.date_of(pg_catalog.date) AS IMPLICIT;
CREATE CAST (text AS ora.date) WITH FUNCTION ora.date_of(text) AS ASSIGNMENT;
CREATE CAST (ora.date AS timestamptz) WITH FUNCTION ora.date_tstz(ora.date) AS ASSIGNMENT;
CREATE CAST (ora.date AS pg_catalog.date) WITH FUNCTION ora.date_pgdate(ora.date) AS ASSIGNMENT;

CREATE FUNCTION ora.date_eq(ora.date, ora.date) RETURNS bool LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_eq';
CREATE FUNCTION ora.date_ne(ora.date, ora.date) RETURNS bool LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_ne';
CREATE FUNCTION ora.date_lt(ora.date, ora.date) RETURNS bool LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_lt';
CREATE FUNCTION ora.date_le(ora.date, ora.date) RETURNS bool LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_le';
CREATE FUNCTION ora.date_gt(ora.date, ora.date) RETURNS bool LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_gt';
CREATE FUNCTION ora.date_ge(ora.date, ora.date) RETURNS bool LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_ge';
CREATE FUNCTION ora.date_cmp(ora.date, ora.date) RETURNS integer LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_cmp';
CREATE FUNCTION ora.date_hash(ora.date) RETURNS integer LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamp_hash';
CREATE OPERATOR ora.= (LEFTARG = ora.date, RIGHTARG = ora.date, FUNCTION = ora.date_eq, COMMUTATOR = =, NEGATOR = <>,
                       RESTRICT = eqsel, JOIN = eqjoinsel, HASHES, MERGES);
CREATE OPERATOR ora.<> (LEFTARG = ora.date, RIGHTARG = ora.date, FUNCTION = ora.date_ne, COMMUTATOR = <>, NEGATOR = =,
                        RESTRICT = neqsel, JOIN = neqjoinsel);
CREATE OPERATOR ora.< (LEFTARG = ora.date, RIGHTARG = ora.date, FUNCTION = ora.date_lt, COMMUTATOR = >, NEGATOR = >=,
                       RESTRICT = scalarltsel, JOIN = scalarltjoinsel);
CREATE OPERATOR ora.<= (LEFTARG = ora.date, RIGHTARG = ora.date, FUNCTION = ora.date_le, COMMUTATOR = >=, NEGATOR = >,
                        RESTRICT = scalarlesel, JOIN = scalarlejoinsel);
CREATE OPERATOR ora.> (LEFTARG = ora.date, RIGHTARG = ora.date, FUNCTION = ora.date_gt, COMMUTATOR = <, NEGATOR = <=,
                       RESTRICT = scalargtsel, JOIN = scalargtjoinsel);
CREATE OPERATOR ora.>= (LEFTARG = ora.date, RIGHTARG = ora.date, FUNCTION = ora.date_ge, COMMUTATOR = <=, NEGATOR = <,
                        RESTRICT = scalargesel, JOIN = scalargejoinsel);
CREATE OPERATOR CLASS ora.date_ops DEFAULT FOR TYPE ora.date USING btree AS
    OPERATOR 1 ora.<, OPERATOR 2 ora.<=, OPERATOR 3 ora.=, OPERATOR 4 ora.>=, OPERATOR 5 ora.>,
    FUNCTION 1 ora.date_cmp(ora.date, ora.date);
CREATE OPERATOR CLASS ora.date_hash_ops DEFAULT FOR TYPE ora.date USING hash AS
    OPERATOR 1 ora.=, FUNCTION 1 ora.date_hash(ora.date);

-- date + days, date - days (fractions of a day are hours, minutes, seconds)
CREATE FUNCTION ora.date_plus(d ora.date, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(d AS timestamp) + make_interval(secs => CAST(round(n * 86400) AS double precision)) AS ora.date) $$;
CREATE FUNCTION ora.date_plus(d ora.date, n integer) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(d AS timestamp) + make_interval(days => n) AS ora.date) $$;
CREATE FUNCTION ora.date_plus(d ora.date, n bigint) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, CAST(n AS numeric)) $$;
CREATE FUNCTION ora.date_plus(d ora.date, n double precision) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, CAST(n AS numeric)) $$;
CREATE FUNCTION ora.date_plus(d ora.date, i interval) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(d AS timestamp) + i AS ora.date) $$;
CREATE FUNCTION ora.plus_date(n numeric, d ora.date) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, n) $$;
CREATE FUNCTION ora.plus_date(n integer, d ora.date) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, n) $$;
CREATE FUNCTION ora.date_minus(d ora.date, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, -n) $$;
CREATE FUNCTION ora.date_minus(d ora.date, n integer) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, -n) $$;
CREATE FUNCTION ora.date_minus(d ora.date, n bigint) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, -CAST(n AS numeric)) $$;
CREATE FUNCTION ora.date_minus(d ora.date, n double precision) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(d, -CAST(n AS numeric)) $$;
CREATE FUNCTION ora.date_minus(d ora.date, i interval) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(d AS timestamp) - i AS ora.date) $$;
CREATE FUNCTION ora.date_diff(a ora.date, b ora.date) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT trim_scale((extract(epoch FROM CAST(a AS timestamp)) - extract(epoch FROM CAST(b AS timestamp))) / 86400) $$;
CREATE OPERATOR ora.+ (LEFTARG = ora.date, RIGHTARG = numeric, FUNCTION = ora.date_plus, COMMUTATOR = +);
CREATE OPERATOR ora.+ (LEFTARG = ora.date, RIGHTARG = integer, FUNCTION = ora.date_plus, COMMUTATOR = +);
CREATE OPERATOR ora.+ (LEFTARG = ora.date, RIGHTARG = bigint, FUNCTION = ora.date_plus);
CREATE OPERATOR ora.+ (LEFTARG = ora.date, RIGHTARG = double precision, FUNCTION = ora.date_plus);
CREATE OPERATOR ora.+ (LEFTARG = ora.date, RIGHTARG = interval, FUNCTION = ora.date_plus);
CREATE OPERATOR ora.+ (LEFTARG = numeric, RIGHTARG = ora.date, FUNCTION = ora.plus_date, COMMUTATOR = +);
CREATE OPERATOR ora.+ (LEFTARG = integer, RIGHTARG = ora.date, FUNCTION = ora.plus_date, COMMUTATOR = +);
CREATE OPERATOR ora.- (LEFTARG = ora.date, RIGHTARG = numeric, FUNCTION = ora.date_minus);
CREATE OPERATOR ora.- (LEFTARG = ora.date, RIGHTARG = integer, FUNCTION = ora.date_minus);
CREATE OPERATOR ora.- (LEFTARG = ora.date, RIGHTARG = bigint, FUNCTION = ora.date_minus);
CREATE OPERATOR ora.- (LEFTARG = ora.date, RIGHTARG = double precision, FUNCTION = ora.date_minus);
CREATE OPERATOR ora.- (LEFTARG = ora.date, RIGHTARG = interval, FUNCTION = ora.date_minus);
CREATE OPERATOR ora.- (LEFTARG = ora.date, RIGHTARG = ora.date, FUNCTION = ora.date_diff);

-- TIMESTAMP + days, as Oracle: the result is a DATE
CREATE FUNCTION ora.ts_plus(t timestamp, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), n) $$;
CREATE FUNCTION ora.ts_minus(t timestamp, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), -n) $$;
CREATE OPERATOR ora.+ (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = ora.ts_plus);
CREATE OPERATOR ora.- (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = ora.ts_minus);
-- and of whole days (else orafce's DATE, a timestamp too, makes t + 1 ambiguous)
CREATE FUNCTION ora.ts_plus(t timestamp, n integer) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), n) $$;
CREATE FUNCTION ora.ts_minus(t timestamp, n integer) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), -n) $$;
CREATE OPERATOR ora.+ (LEFTARG = timestamp, RIGHTARG = integer, FUNCTION = ora.ts_plus);
CREATE OPERATOR ora.- (LEFTARG = timestamp, RIGHTARG = integer, FUNCTION = ora.ts_minus);

-- TIMESTAMP WITH (LOCAL) TIME ZONE + days: a DATE of the session's wall clock
CREATE FUNCTION ora.tstz_plus(t timestamptz, n numeric) RETURNS ora.date LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), n) $$;
CREATE FUNCTION ora.tstz_minus(t timestamptz, n numeric) RETURNS ora.date LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), -n) $$;
CREATE FUNCTION ora.tstz_plus(t timestamptz, n integer) RETURNS ora.date LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), n) $$;
CREATE FUNCTION ora.tstz_minus(t timestamptz, n integer) RETURNS ora.date LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(CAST(t AS ora.date), -n) $$;
CREATE OPERATOR ora.+ (LEFTARG = timestamptz, RIGHTARG = numeric, FUNCTION = ora.tstz_plus);
CREATE OPERATOR ora.- (LEFTARG = timestamptz, RIGHTARG = numeric, FUNCTION = ora.tstz_minus);
CREATE OPERATOR ora.+ (LEFTARG = timestamptz, RIGHTARG = integer, FUNCTION = ora.tstz_plus);
CREATE OPERATOR ora.- (LEFTARG = timestamptz, RIGHTARG = integer, FUNCTION = ora.tstz_minus);

-- TIMESTAMP WITH TIME ZONE: the wall clock and its offset, kept as the text
-- "YYYY-MM-DD HH24:MI:SS[.f] +HH:MM" (timestamptz keeps the instant only).
-- Values are compared, ordered and hashed by their instant; the fraction
-- keeps the digits it was given (nanoseconds of binds).
CREATE TYPE ora.tstz;
CREATE FUNCTION ora.tstz_in(cstring) RETURNS ora.tstz LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textin';
CREATE FUNCTION ora.tstz_out(ora.tstz) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textout';
CREATE FUNCTION ora.tstz_recv(internal) RETURNS ora.tstz LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textrecv';
CREATE FUNCTION ora.tstz_send(ora.tstz) RETURNS bytea LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textsend';
-- a precision as TIMESTAMP's: (0) to (6), rounded to on assignment
CREATE FUNCTION ora.tstz_typmod_in(cstring[]) RETURNS integer LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamptypmodin';
CREATE FUNCTION ora.tstz_typmod_out(integer) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'timestamptypmodout';
CREATE TYPE ora.tstz (INPUT = ora.tstz_in, OUTPUT = ora.tstz_out, RECEIVE = ora.tstz_recv, SEND = ora.tstz_send,
                      TYPMOD_IN = ora.tstz_typmod_in, TYPMOD_OUT = ora.tstz_typmod_out,
                      LIKE = text, CATEGORY = 'D');
CREATE CAST (ora.tstz AS text) WITHOUT FUNCTION AS ASSIGNMENT;

-- a value of another form is ORA-01861, never stored
CREATE FUNCTION ora.tstz_ok(v ora.tstz) RETURNS boolean LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF v IS NULL OR CAST(v AS text) ~ '^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,9})? [+-]\d\d:\d\d$' THEN RETURN true; END IF;
    PERFORM ora.raise(1861, 'literal does not match format string');
    RETURN false;
END $$;
CREATE FUNCTION ora.tstz_wall(v ora.tstz) RETURNS timestamp LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(pg_catalog.left(CAST(v AS text), -7) AS timestamp) $$;
CREATE FUNCTION ora.tstz_offset(v ora.tstz) RETURNS interval LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(pg_catalog.right(CAST(v AS text), 6) AS interval) $$;
CREATE FUNCTION ora.tstz_instant(v ora.tstz) RETURNS timestamptz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT (ora.tstz_wall(v) - ora.tstz_offset(v)) AT TIME ZONE 'UTC' $$;
CREATE FUNCTION ora.tstz_make(wall timestamp, off interval) RETURNS ora.tstz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT ora.tstz_in(CAST(CAST(wall AS text) || ' ' || CASE WHEN off < interval '0' THEN '-' ELSE '+' END ||
                pg_catalog.to_char(pg_catalog.abs(CAST(extract(epoch FROM off) AS integer)) / 3600, 'FM00') || ':' ||
                pg_catalog.to_char(pg_catalog.abs(CAST(extract(epoch FROM off) AS integer)) / 60 % 60, 'FM00') AS cstring)) $$;
-- an instant in the session's time zone
CREATE FUNCTION ora.tstz_of(t timestamptz) RETURNS ora.tstz LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_make(CAST(t AS timestamp), CAST(t AS timestamp) - (t AT TIME ZONE 'UTC')) $$;
-- an instant at a zone: an offset "+HH[:MM]" or a region name
CREATE FUNCTION ora.tstz_at(t timestamptz, zone text) RETURNS ora.tstz LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
    m text[] := regexp_match(zone, '^\s*([+-]?)(\d{1,2})(?::?(\d{1,2}))?\s*$');
    off interval;
BEGIN
    IF t IS NULL THEN RETURN NULL; END IF;
    IF zone IS NULL OR btrim(zone) = '' THEN RETURN ora.tstz_of(t); END IF;
    IF m IS NOT NULL THEN
        off := make_interval(hours => CAST(m[2] AS integer), mins => CAST(coalesce(m[3], '0') AS integer));
        IF m[1] = '-' THEN off := -off; END IF;
    ELSE
        off := (t AT TIME ZONE btrim(zone)) - (t AT TIME ZONE 'UTC');
    END IF;
    RETURN ora.tstz_make((t AT TIME ZONE 'UTC') + off, off);
EXCEPTION WHEN invalid_parameter_value THEN
    PERFORM ora.raise(1882, 'timezone region not found');
    RETURN NULL;
END $$;
-- a wall clock at a zone
CREATE FUNCTION ora.tstz_at_wall(wall timestamp, zone text) RETURNS ora.tstz LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
BEGIN
    IF wall IS NULL THEN RETURN NULL; END IF;
    IF zone ~ '^\s*[+-]?\d{1,2}(:?\d{1,2})?\s*$' THEN
        RETURN ora.tstz_make(wall, ora.tstz_offset(ora.tstz_at(CAST('2000-01-01 00:00:00+00' AS timestamptz), zone)));
    END IF;
    RETURN ora.tstz_at(wall AT TIME ZONE btrim(zone), zone);
EXCEPTION WHEN invalid_parameter_value THEN
    PERFORM ora.raise(1882, 'timezone region not found');
    RETURN NULL;
END $$;
-- a text: a time stamp with an offset or region of its own, else the session's zone
CREATE FUNCTION ora.tstz_of_text(s text) RETURNS ora.tstz LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE AS $$
DECLARE
    t timestamptz := CAST(s AS timestamptz);
    m text[] := regexp_match(s, '\d:\d\d(?::\d\d(?:\.\d*)?)?\s*([+-]\d{1,2}(?::?\d\d)?|[A-Za-z][A-Za-z0-9_/+-]*)\s*$');
BEGIN
    IF m IS NULL OR upper(m[1]) IN ('AM', 'PM', 'BC', 'AD') THEN RETURN ora.tstz_of(t); END IF;
    RETURN ora.tstz_at(t, m[1]);
END $$;
CREATE FUNCTION ora.tstz_of_wall(wall timestamp) RETURNS ora.tstz LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_of(CAST(wall AS timestamptz)) $$;
CREATE FUNCTION ora.tstz_of_date(d ora.date) RETURNS ora.tstz LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_of(CAST(CAST(d AS timestamp) AS timestamptz)) $$;
CREATE FUNCTION ora.tstz_of_pgdate(d pg_catalog.date) RETURNS ora.tstz LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_of(CAST(CAST(d AS timestamp) AS timestamptz)) $$;
CREATE FUNCTION ora.tstz_date(v ora.tstz) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_of(ora.tstz_wall(v)) $$;
CREATE FUNCTION ora.tstz_scale(v ora.tstz, p integer, explicit boolean) RETURNS ora.tstz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CASE WHEN p < 0 OR p >= 6 THEN v
                      ELSE ora.tstz_make(pg_catalog.timestamp(ora.tstz_wall(v), p), ora.tstz_offset(v)) END $$;
CREATE CAST (ora.tstz AS ora.tstz) WITH FUNCTION ora.tstz_scale(ora.tstz, integer, boolean) AS IMPLICIT;
CREATE CAST (ora.tstz AS timestamptz) WITH FUNCTION ora.tstz_instant(ora.tstz) AS IMPLICIT;
CREATE CAST (timestamptz AS ora.tstz) WITH FUNCTION ora.tstz_of(timestamptz) AS ASSIGNMENT;
CREATE CAST (text AS ora.tstz) WITH FUNCTION ora.tstz_of_text(text) AS ASSIGNMENT;
CREATE CAST (timestamp AS ora.tstz) WITH FUNCTION ora.tstz_of_wall(timestamp) AS IMPLICIT;
CREATE CAST (ora.date AS ora.tstz) WITH FUNCTION ora.tstz_of_date(ora.date) AS ASSIGNMENT;
CREATE CAST (pg_catalog.date AS ora.tstz) WITH FUNCTION ora.tstz_of_pgdate(pg_catalog.date) AS ASSIGNMENT;
CREATE CAST (ora.tstz AS timestamp) WITH FUNCTION ora.tstz_wall(ora.tstz) AS ASSIGNMENT;
CREATE CAST (ora.tstz AS ora.date) WITH FUNCTION ora.tstz_date(ora.tstz) AS ASSIGNMENT;

CREATE FUNCTION ora.tstz_cmp(a ora.tstz, b ora.tstz) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT timestamptz_cmp(ora.tstz_instant(a), ora.tstz_instant(b)) $$;
CREATE FUNCTION ora.tstz_eq(a ora.tstz, b ora.tstz) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) = ora.tstz_instant(b) $$;
CREATE FUNCTION ora.tstz_ne(a ora.tstz, b ora.tstz) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) <> ora.tstz_instant(b) $$;
CREATE FUNCTION ora.tstz_lt(a ora.tstz, b ora.tstz) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) < ora.tstz_instant(b) $$;
CREATE FUNCTION ora.tstz_le(a ora.tstz, b ora.tstz) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) <= ora.tstz_instant(b) $$;
CREATE FUNCTION ora.tstz_gt(a ora.tstz, b ora.tstz) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) > ora.tstz_instant(b) $$;
CREATE FUNCTION ora.tstz_ge(a ora.tstz, b ora.tstz) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) >= ora.tstz_instant(b) $$;
CREATE FUNCTION ora.tstz_hash(v ora.tstz) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT hashfloat8(CAST(extract(epoch FROM ora.tstz_instant(v)) AS double precision)) $$;
CREATE OPERATOR ora.= (LEFTARG = ora.tstz, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_eq, COMMUTATOR = =, NEGATOR = <>,
                       RESTRICT = eqsel, JOIN = eqjoinsel, HASHES, MERGES);
CREATE OPERATOR ora.<> (LEFTARG = ora.tstz, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_ne, COMMUTATOR = <>, NEGATOR = =,
                        RESTRICT = neqsel, JOIN = neqjoinsel);
CREATE OPERATOR ora.< (LEFTARG = ora.tstz, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_lt, COMMUTATOR = >, NEGATOR = >=,
                       RESTRICT = scalarltsel, JOIN = scalarltjoinsel);
CREATE OPERATOR ora.<= (LEFTARG = ora.tstz, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_le, COMMUTATOR = >=, NEGATOR = >,
                        RESTRICT = scalarlesel, JOIN = scalarlejoinsel);
CREATE OPERATOR ora.> (LEFTARG = ora.tstz, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_gt, COMMUTATOR = <, NEGATOR = <=,
                       RESTRICT = scalargtsel, JOIN = scalargtjoinsel);
CREATE OPERATOR ora.>= (LEFTARG = ora.tstz, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_ge, COMMUTATOR = <=, NEGATOR = <,
                        RESTRICT = scalargesel, JOIN = scalargejoinsel);
CREATE OPERATOR CLASS ora.tstz_ops DEFAULT FOR TYPE ora.tstz USING btree AS
    OPERATOR 1 ora.<, OPERATOR 2 ora.<=, OPERATOR 3 ora.=, OPERATOR 4 ora.>=, OPERATOR 5 ora.>,
    FUNCTION 1 ora.tstz_cmp(ora.tstz, ora.tstz);
CREATE OPERATOR CLASS ora.tstz_hash_ops DEFAULT FOR TYPE ora.tstz USING hash AS
    OPERATOR 1 ora.=, FUNCTION 1 ora.tstz_hash(ora.tstz);

-- with an interval the offset stays; with days the result is a DATE of the
-- value's wall clock; two of them differ by an interval of their instants
CREATE FUNCTION ora.tstz_plus(v ora.tstz, i interval) RETURNS ora.tstz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_make(ora.tstz_wall(v) + i, ora.tstz_offset(v)) $$;
CREATE FUNCTION ora.plus_tstz(i interval, v ora.tstz) RETURNS ora.tstz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_plus(v, i) $$;
CREATE FUNCTION ora.tstz_minus(v ora.tstz, i interval) RETURNS ora.tstz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_make(ora.tstz_wall(v) - i, ora.tstz_offset(v)) $$;
CREATE FUNCTION ora.tstz_plus(v ora.tstz, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(ora.tstz_date(v), n) $$;
CREATE FUNCTION ora.tstz_minus(v ora.tstz, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(ora.tstz_date(v), -n) $$;
CREATE FUNCTION ora.tstz_plus(v ora.tstz, n integer) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(ora.tstz_date(v), n) $$;
CREATE FUNCTION ora.tstz_minus(v ora.tstz, n integer) RETURNS ora.date LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.date_plus(ora.tstz_date(v), -n) $$;
CREATE FUNCTION ora.tstz_diff(a ora.tstz, b ora.tstz) RETURNS interval LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) - ora.tstz_instant(b) $$;
CREATE OPERATOR ora.+ (LEFTARG = ora.tstz, RIGHTARG = interval, FUNCTION = ora.tstz_plus, COMMUTATOR = +);
CREATE OPERATOR ora.+ (LEFTARG = interval, RIGHTARG = ora.tstz, FUNCTION = ora.plus_tstz, COMMUTATOR = +);
CREATE OPERATOR ora.- (LEFTARG = ora.tstz, RIGHTARG = interval, FUNCTION = ora.tstz_minus);
CREATE OPERATOR ora.+ (LEFTARG = ora.tstz, RIGHTARG = numeric, FUNCTION = ora.tstz_plus);
CREATE OPERATOR ora.- (LEFTARG = ora.tstz, RIGHTARG = numeric, FUNCTION = ora.tstz_minus);
CREATE OPERATOR ora.+ (LEFTARG = ora.tstz, RIGHTARG = integer, FUNCTION = ora.tstz_plus);
CREATE OPERATOR ora.- (LEFTARG = ora.tstz, RIGHTARG = integer, FUNCTION = ora.tstz_minus);
CREATE OPERATOR ora.- (LEFTARG = ora.tstz, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_diff);
CREATE FUNCTION ora.tstz_diff(a ora.tstz, b ora.date) RETURNS interval LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.tstz_instant(a) - CAST(CAST(b AS timestamp) AS timestamptz) $$;
CREATE FUNCTION ora.tstz_diff(a ora.date, b ora.tstz) RETURNS interval LANGUAGE sql STABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(a AS timestamp) AS timestamptz) - ora.tstz_instant(b) $$;
CREATE OPERATOR ora.- (LEFTARG = ora.tstz, RIGHTARG = ora.date, FUNCTION = ora.tstz_diff);
CREATE OPERATOR ora.- (LEFTARG = ora.date, RIGHTARG = ora.tstz, FUNCTION = ora.tstz_diff);
-- MAX and MIN give the value with its own offset
CREATE FUNCTION ora.tstz_larger(a ora.tstz, b ora.tstz) RETURNS ora.tstz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CASE WHEN ora.tstz_cmp(a, b) >= 0 THEN a ELSE b END $$;
CREATE FUNCTION ora.tstz_smaller(a ora.tstz, b ora.tstz) RETURNS ora.tstz LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CASE WHEN ora.tstz_cmp(a, b) <= 0 THEN a ELSE b END $$;
CREATE AGGREGATE ora.max(ora.tstz) (SFUNC = ora.tstz_larger, STYPE = ora.tstz, PARALLEL = SAFE);
CREATE AGGREGATE ora.min(ora.tstz) (SFUNC = ora.tstz_smaller, STYPE = ora.tstz, PARALLEL = SAFE);

-- Oracle divides exactly: an integer quotient is a NUMBER
CREATE FUNCTION ora.int_div(integer, integer) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST($1 AS numeric) / $2 $$;
CREATE FUNCTION ora.int_div(bigint, bigint) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST($1 AS numeric) / $2 $$;
CREATE FUNCTION ora.int_div(integer, bigint) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST($1 AS numeric) / $2 $$;
CREATE FUNCTION ora.int_div(bigint, integer) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST($1 AS numeric) / $2 $$;
CREATE FUNCTION ora.int_div(smallint, smallint) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST($1 AS numeric) / $2 $$;
CREATE OPERATOR ora./ (LEFTARG = integer, RIGHTARG = integer, FUNCTION = ora.int_div);
CREATE OPERATOR ora./ (LEFTARG = bigint, RIGHTARG = bigint, FUNCTION = ora.int_div);
CREATE OPERATOR ora./ (LEFTARG = integer, RIGHTARG = bigint, FUNCTION = ora.int_div);
CREATE OPERATOR ora./ (LEFTARG = bigint, RIGHTARG = integer, FUNCTION = ora.int_div);
CREATE OPERATOR ora./ (LEFTARG = smallint, RIGHTARG = smallint, FUNCTION = ora.int_div);

-- Oracle's implicit conversions between texts and numbers: a text compared
-- with or added to a number is read as a number (ORA-01722 when it is none)
CREATE FUNCTION ora.num(t text) RETURNS numeric LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    RETURN CAST(btrim(t) AS numeric);
EXCEPTION WHEN invalid_text_representation THEN
    RAISE EXCEPTION USING ERRCODE = '22P02', MESSAGE = 'invalid input syntax for type numeric: "' || t || '"';
END $$;
DO $$
DECLARE
    op text;
    fn text;
BEGIN
    FOREACH op IN ARRAY ARRAY['=', '<>', '<', '<=', '>', '>='] LOOP
        fn := CASE op WHEN '=' THEN 'eq' WHEN '<>' THEN 'ne' WHEN '<' THEN 'lt' WHEN '<=' THEN 'le' WHEN '>' THEN 'gt' ELSE 'ge' END;
        EXECUTE format('CREATE FUNCTION ora.tn_%s(a text, b numeric) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT ora.num(a) %s b $f$', fn, op);
        EXECUTE format('CREATE FUNCTION ora.nt_%s(a numeric, b text) RETURNS bool LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT a %s ora.num(b) $f$', fn, op);
        EXECUTE format('CREATE OPERATOR ora.%s (LEFTARG = text, RIGHTARG = numeric, FUNCTION = ora.tn_%s)', op, fn);
        EXECUTE format('CREATE OPERATOR ora.%s (LEFTARG = numeric, RIGHTARG = text, FUNCTION = ora.nt_%s)', op, fn);
    END LOOP;
    FOREACH op IN ARRAY ARRAY['+', '-', '*', '/'] LOOP
        fn := CASE op WHEN '+' THEN 'add' WHEN '-' THEN 'sub' WHEN '*' THEN 'mul' ELSE 'div' END;
        EXECUTE format('CREATE FUNCTION ora.tn_%s(a text, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT ora.num(a) %s b $f$', fn, op);
        EXECUTE format('CREATE FUNCTION ora.nt_%s(a numeric, b text) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT a %s ora.num(b) $f$', fn, op);
        EXECUTE format('CREATE OPERATOR ora.%s (LEFTARG = text, RIGHTARG = numeric, FUNCTION = ora.tn_%s)', op, fn);
        EXECUTE format('CREATE OPERATOR ora.%s (LEFTARG = numeric, RIGHTARG = text, FUNCTION = ora.nt_%s)', op, fn);
        -- two texts (binds of no type, described before they are bound, are
        -- texts): both read as numbers
        EXECUTE format('CREATE FUNCTION ora.tt_%s(a text, b text) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT ora.num(a) %s ora.num(b) $f$', fn, op);
        EXECUTE format('CREATE OPERATOR ora.%s (LEFTARG = text, RIGHTARG = text, FUNCTION = ora.tt_%s)', op, fn);
    END LOOP;
END $$;
CREATE FUNCTION ora.t_neg(a text) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT -ora.num(a) $$;
CREATE OPERATOR ora.- (RIGHTARG = text, FUNCTION = ora.t_neg);
