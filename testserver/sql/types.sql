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
