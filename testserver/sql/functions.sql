-- Oracle's built-in functions where PostgreSQL and orafce differ, the
-- session's values, and helpers the translated SQL calls.
SET search_path = ora, oracle, pg_catalog, public;

-- ---------------------------------------------------------------- errors

-- Raises "ORA-nnnnn: text"; the SQLSTATE carries the number for handlers
-- (O followed by the number in base 36).
CREATE FUNCTION ora.state_of(code integer) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT 'O' || string_agg(substr('0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ',
                                    CAST(mod(div(abs(code), CAST(36 ^ k AS numeric)), 36) AS integer) + 1, 1), '' ORDER BY k DESC)
    FROM generate_series(0, 3) k $$;
CREATE FUNCTION ora.raise(code integer, text text) RETURNS void LANGUAGE plpgsql PARALLEL SAFE AS $$
BEGIN
    RAISE EXCEPTION USING ERRCODE = ora.state_of(code), MESSAGE = 'ORA-' || lpad(CAST(abs(code) AS text), 5, '0') || ': ' || text;
END $$;
CREATE FUNCTION ora.fail(code integer, text text) RETURNS text LANGUAGE plpgsql PARALLEL SAFE AS $$
BEGIN
    PERFORM ora.raise(code, text);
    RETURN NULL;
END $$;

-- ---------------------------------------------------------------- session

CREATE FUNCTION ora.setting(name text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT nullif(current_setting('ora.' || name, true), '') $$;
CREATE FUNCTION ora.user() RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT ora.setting('user') $$;
-- A session's serial number, as its logon gives it (Session::SerialOf).
CREATE FUNCTION ora.session_serial(sid integer) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(1000 + sid % 60000 AS numeric) $$;
CREATE FUNCTION ora.uid() RETURNS numeric LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT CAST(coalesce(ora.setting('uid'), '0') AS numeric) $$;
-- SYSDATE and SYSTIMESTAMP are the statement's time, as in Oracle
CREATE FUNCTION ora.sysdate() RETURNS ora.date LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.date_round(date_trunc('second', CAST(statement_timestamp() AS timestamp)), 0) $$;
CREATE FUNCTION ora.systimestamp() RETURNS timestamptz LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT statement_timestamp() $$;
CREATE FUNCTION ora.current_date() RETURNS ora.date LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.date_round(date_trunc('second', CAST(statement_timestamp() AS timestamp)), 0) $$;
-- a time zone as Oracle writes it: +HH:MM (NULL for NULL). Names qualified
-- and not STRICT: inlined into its callers, whatever their path.
CREATE FUNCTION ora.offset_text(secs integer) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN secs OPERATOR(pg_catalog.<) 0 THEN '-' ELSE '+' END OPERATOR(pg_catalog.||)
           pg_catalog.lpad(CAST(pg_catalog.div(pg_catalog.abs(secs), 3600) AS pg_catalog.text), 2, '0')
           OPERATOR(pg_catalog.||) ':' OPERATOR(pg_catalog.||)
           pg_catalog.lpad(CAST(pg_catalog.mod(pg_catalog.div(pg_catalog.abs(secs), 60), 60) AS pg_catalog.text), 2, '0') $$;
CREATE FUNCTION ora.sessiontimezone() RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT coalesce(ora.setting('time_zone'), ora.offset_text(CAST(extract(timezone FROM now()) AS integer))) $$;
CREATE FUNCTION ora.dbtimezone() RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT coalesce(ora.setting('db_time_zone'), '+00:00') $$;
CREATE FUNCTION ora.tz_offset(zone text) RETURNS text LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
BEGIN
    IF zone ~ '^\s*[+-]\d{1,2}:\d{2}\s*$' THEN
        RETURN ora.offset_text(CAST(extract(epoch FROM CAST(btrim(zone) AS interval)) AS integer));
    END IF;
    RETURN ora.offset_text(CAST(extract(timezone FROM now() AT TIME ZONE zone AT TIME ZONE 'UTC') AS integer));
EXCEPTION WHEN OTHERS THEN
    PERFORM ora.raise(1882, 'timezone region not found');
    RETURN NULL;
END $$;

CREATE FUNCTION ora.sys_context(namespace text, parameter text, len integer DEFAULT 256) RETURNS text
LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
    p text := upper(parameter);
BEGIN
    IF upper(namespace) <> 'USERENV' THEN
        RETURN ora.setting('ctx.' || lower(namespace) || '.' || lower(parameter));
    END IF;
    RETURN CASE p
        WHEN 'SESSION_USER' THEN ora.user()
        WHEN 'CURRENT_USER' THEN ora.user()
        WHEN 'CURRENT_SCHEMA' THEN coalesce(ora.setting('current_schema'), ora.user())
        WHEN 'CURRENT_SCHEMAID' THEN ora.setting('uid')
        WHEN 'SESSION_USERID' THEN ora.setting('uid')
        WHEN 'SID' THEN ora.setting('sid')
        WHEN 'SESSIONID' THEN ora.setting('sid')
        WHEN 'INSTANCE' THEN '1'
        WHEN 'INSTANCE_NAME' THEN 'FREE'
        WHEN 'DB_NAME' THEN 'FREE'
        WHEN 'DB_UNIQUE_NAME' THEN 'FREE'
        WHEN 'CON_NAME' THEN 'FREEPDB1'
        WHEN 'SERVICE_NAME' THEN coalesce(ora.setting('service_name'), 'FREEPDB1')
        WHEN 'SERVER_HOST' THEN 'localhost'
        WHEN 'HOST' THEN 'localhost'
        WHEN 'IP_ADDRESS' THEN '127.0.0.1'
        WHEN 'TERMINAL' THEN 'unknown'
        WHEN 'OS_USER' THEN ora.setting('os_user')
        WHEN 'AUTHENTICATION_METHOD' THEN 'PASSWORD'
        WHEN 'LANGUAGE' THEN coalesce(ora.setting('nls_language'), 'AMERICAN') || '_' ||
                             coalesce(ora.setting('nls_territory'), 'AMERICA') || '.AL32UTF8'
        WHEN 'LANG' THEN 'US'
        WHEN 'NLS_TERRITORY' THEN coalesce(ora.setting('nls_territory'), 'AMERICA')
        WHEN 'NLS_DATE_FORMAT' THEN coalesce(ora.setting('nls_date_format'), 'DD-MON-RR')
        WHEN 'NLS_DATE_LANGUAGE' THEN coalesce(ora.setting('nls_language'), 'AMERICAN')
        WHEN 'NLS_CALENDAR' THEN 'GREGORIAN'
        WHEN 'NLS_SORT' THEN 'BINARY'
        WHEN 'NLS_CURRENCY' THEN '$'
        WHEN 'CLIENT_IDENTIFIER' THEN ora.setting('client_identifier')
        WHEN 'CLIENT_INFO' THEN ora.setting('client_info')
        WHEN 'MODULE' THEN ora.setting('module')
        WHEN 'ACTION' THEN ora.setting('action')
        WHEN 'ISDBA' THEN 'FALSE'
        WHEN 'DATABASE_ROLE' THEN 'PRIMARY'
        WHEN 'SESSION_EDITION_NAME' THEN coalesce(ora.setting('edition'), 'ORA$BASE')
        WHEN 'CURRENT_EDITION_NAME' THEN coalesce(ora.setting('edition'), 'ORA$BASE')
        WHEN 'DB_DOMAIN' THEN NULL
        WHEN 'BG_JOB_ID' THEN NULL
        WHEN 'FG_JOB_ID' THEN NULL
        WHEN 'ENTRYID' THEN '0'
        WHEN 'STATEMENTID' THEN '0'
        WHEN 'CLOUD_SERVICE' THEN NULL
        WHEN 'PROXY_USER' THEN ora.setting('proxy_user')
        WHEN 'PROXY_USERID' THEN NULL
        ELSE ora.fail(2003, 'invalid USERENV parameter')
    END;
END $$;
CREATE FUNCTION ora.userenv(parameter text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT CASE upper(parameter) WHEN 'SCHEMAID' THEN ora.setting('uid') WHEN 'SESSIONID' THEN ora.setting('sid')
           ELSE ora.sys_context('USERENV', parameter) END $$;

-- ---------------------------------------------------------------- format models

-- An Oracle date format model in PostgreSQL's words: RR years, the X
-- radix, FF with more than six digits, SSSSS and the zone elements.
CREATE FUNCTION ora.pg_format(f text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    out text := '';
    i integer := 1;
    n integer := length(f);
    u text;
BEGIN
    WHILE i <= n LOOP
        IF substr(f, i, 1) = '"' THEN
            out := out || substr(f, i, strpos(substr(f, i + 1), '"') + 1);
            i := i + strpos(substr(f, i + 1), '"') + 1;
            CONTINUE;
        END IF;
        u := upper(substr(f, i, 5));
        IF u = 'SSSSS' THEN out := out || 'SSSS'; i := i + 5;
        ELSIF u = 'SYYYY' THEN out := out || 'YYYY'; i := i + 5;  -- a negative year reads as BC
        ELSIF left(u, 4) = 'RRRR' THEN out := out || 'YYYY'; i := i + 4;
        ELSIF left(u, 2) = 'RR' THEN out := out || 'YY'; i := i + 2;
        ELSIF left(u, 3) = 'TZR' OR left(u, 3) = 'TZD' THEN out := out || 'TZH:TZM'; i := i + 3;
        ELSIF left(u, 3) ~ '^FF[7-9]$' THEN out := out || 'US'; i := i + 3;
        ELSIF left(u, 3) ~ '^FF[1-6]$' THEN out := out || left(u, 3); i := i + 3;
        ELSIF left(u, 2) = 'FF' THEN out := out || 'US'; i := i + 2;
        ELSIF left(u, 1) = 'X' THEN out := out || '.'; i := i + 1;
        ELSE out := out || substr(f, i, 1); i := i + 1;
        END IF;
    END LOOP;
    RETURN out;
END $$;

-- ---------------------------------------------------------------- texts of values

-- The text Oracle makes of a value where it converts implicitly (||, a
-- string context): numbers without trailing zeros and without the 0
-- before the point, dates in the session's format.
CREATE FUNCTION ora.str(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v $$;
CREATE FUNCTION ora.str(v numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN v > -1 AND v < 1 AND v <> 0
                THEN CASE WHEN v < 0 THEN '-' ELSE '' END || substr(CAST(trim_scale(abs(v)) AS text), 2)
                ELSE CAST(trim_scale(v) AS text) END $$;
CREATE FUNCTION ora.str(v integer) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(v AS text) $$;
CREATE FUNCTION ora.str(v bigint) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(v AS text) $$;
CREATE FUNCTION ora.str(v smallint) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(v AS text) $$;
CREATE FUNCTION ora.str(v double precision) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN v = 'Infinity' THEN 'Inf' WHEN v = '-Infinity' THEN '-Inf' WHEN v = 'NaN' THEN 'Nan'
                ELSE replace(upper(pg_catalog.to_char(v, 'FM9.0999999999999999EEEE')), 'E', 'E') END $$;
CREATE FUNCTION ora.str(v real) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT ora.str(CAST(v AS double precision)) $$;
CREATE FUNCTION ora.str(v ora.date) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT pg_catalog.to_char(CAST(v AS timestamp), ora.pg_format(coalesce(ora.setting('nls_date_format'), 'DD-MON-RR'))) $$;
CREATE FUNCTION ora.str(v timestamp) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT pg_catalog.to_char(v, ora.pg_format(coalesce(ora.setting('nls_timestamp_format'), 'DD-MON-RR HH.MI.SSXFF AM'))) $$;
CREATE FUNCTION ora.str(v timestamptz) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT pg_catalog.to_char(v, ora.pg_format(coalesce(ora.setting('nls_timestamp_tz_format'), 'DD-MON-RR HH.MI.SSXFF AM TZR'))) $$;
CREATE FUNCTION ora.str(v interval) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(v AS text) $$;
CREATE FUNCTION ora.str(v bytea) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT upper(encode(v, 'hex')) $$;
CREATE FUNCTION ora.str(v boolean) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN v THEN 'TRUE' WHEN NOT v THEN 'FALSE' END $$;

-- Oracle's ||: nulls count as empty texts, and an empty result is null
CREATE FUNCTION ora.cat(VARIADIC parts text[]) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(array_to_string(parts, ''), '') $$;

-- ---------------------------------------------------------------- conversions

CREATE FUNCTION ora.to_char(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v $$;
CREATE FUNCTION ora.to_char(v numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.str(v) $$;
CREATE FUNCTION ora.to_char(v integer) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(v AS text) $$;
CREATE FUNCTION ora.to_char(v bigint) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(v AS text) $$;
CREATE FUNCTION ora.to_char(v double precision) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.str(v) $$;
CREATE FUNCTION ora.to_char(v ora.date) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT ora.str(v) $$;
CREATE FUNCTION ora.to_char(v timestamp) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT ora.str(v) $$;
CREATE FUNCTION ora.to_char(v timestamptz) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT ora.str(v) $$;
CREATE FUNCTION ora.to_char(v interval) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.str(v) $$;
-- SYYYY in a format: the year with its sign ("-" before year 1, else a blank)
CREATE FUNCTION ora.signed_years(y numeric, f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN strpos(upper(f), 'SYYYY') = 0 THEN f
                ELSE regexp_replace(f, 'SYYYY', '"' || CASE WHEN y < 0 THEN '-' ELSE ' ' END || lpad(CAST(abs(y) AS text), 4, '0') || '"',
                                    'gi') END $$;
CREATE FUNCTION ora.to_char(v ora.date, f text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(CAST(v AS timestamp),
                                    ora.pg_format(ora.signed_years(extract(year FROM CAST(v AS timestamp)), f))) $$;
-- FF7 to FF9 in an output format: the microseconds and as many zeros more
-- (the values keep microseconds)
CREATE FUNCTION ora.fraction_digits(f text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT regexp_replace(regexp_replace(regexp_replace(f, 'FF9', 'FF6"000"', 'gi'), 'FF8', 'FF6"00"', 'gi'), 'FF7', 'FF6"0"', 'gi') $$;
CREATE FUNCTION ora.to_char(v timestamp, f text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(v, ora.pg_format(ora.fraction_digits(ora.signed_years(extract(year FROM v), f)))) $$;
CREATE FUNCTION ora.to_char(v timestamptz, f text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(v, ora.pg_format(ora.fraction_digits(ora.signed_years(extract(year FROM v), f)))) $$;
-- a TIMESTAMP WITH TIME ZONE: its wall clock, its zone fields its own offset
CREATE FUNCTION ora.tstz_format(v ora.tstz, f text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT regexp_replace(regexp_replace(regexp_replace(regexp_replace(f,
               'TZR', '"' || pg_catalog.right(CAST(v AS text), 6) || '"', 'gi'),
               'TZH', '"' || pg_catalog.left(pg_catalog.right(CAST(v AS text), 6), 3) || '"', 'gi'),
               'TZM', '"' || pg_catalog.right(CAST(v AS text), 2) || '"', 'gi'),
               'TZD', '""', 'gi') $$;
CREATE FUNCTION ora.to_char(v ora.tstz, f text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.to_char(ora.tstz_wall(v), ora.tstz_format(v, f)) $$;
CREATE FUNCTION ora.str(v ora.tstz) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.to_char(v, coalesce(ora.setting('nls_timestamp_tz_format'), 'DD-MON-RR HH.MI.SSXFF AM TZR')) $$;
CREATE FUNCTION ora.to_char(v ora.tstz) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT ora.str(v) $$;
CREATE FUNCTION ora.to_char(v numeric, f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(v, f) $$;
CREATE FUNCTION ora.to_char(v double precision, f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(v, f) $$;
CREATE FUNCTION ora.to_char(v integer, f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(v, f) $$;
CREATE FUNCTION ora.to_char(v bigint, f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(v, f) $$;
CREATE FUNCTION ora.to_char(v text, f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.to_char(ora.num(v), f) $$;

CREATE FUNCTION ora.to_date(t text) RETURNS ora.date LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
BEGIN
    IF t IS NULL THEN RETURN NULL; END IF;
    RETURN CAST(CAST(t AS timestamp) AS ora.date);
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    PERFORM ora.raise(1861, 'literal does not match format string');
    RETURN NULL;
END $$;
CREATE FUNCTION ora.to_date(t text, f text) RETURNS ora.date LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
BEGIN
    IF t IS NULL OR f IS NULL THEN RETURN NULL; END IF;
    RETURN CAST(CAST(to_timestamp(t, ora.pg_format(f)) AS timestamp) AS ora.date);
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    PERFORM ora.raise(1861, 'literal does not match format string');
    RETURN NULL;
END $$;
CREATE FUNCTION ora.to_date(t text, f text, nls text) RETURNS ora.date LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.to_date(t, f) $$;
CREATE FUNCTION ora.to_date(d ora.date) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT d $$;
-- a number given to TO_DATE is read as its text
CREATE FUNCTION ora.to_date(n numeric, f text) RETURNS ora.date LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.to_date(ora.str(n), f) $$;
CREATE FUNCTION ora.to_date(n numeric) RETURNS ora.date LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.to_date(ora.str(n)) $$;
CREATE FUNCTION ora.to_timestamp(t text) RETURNS timestamp LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
BEGIN
    RETURN CAST(t AS timestamp);
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    PERFORM ora.raise(1861, 'literal does not match format string');
    RETURN NULL;
END $$;
CREATE FUNCTION ora.to_timestamp(t text, f text) RETURNS timestamp LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
BEGIN
    RETURN CAST(to_timestamp(t, ora.pg_format(f)) AS timestamp);
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    PERFORM ora.raise(1861, 'literal does not match format string');
    RETURN NULL;
END $$;
CREATE FUNCTION ora.to_timestamp_tz(t text) RETURNS ora.tstz LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT ora.tstz_of_text(t) $$;
-- the zone is the text's TZH[:TZM] or TZR where the format has one, else the session's
CREATE FUNCTION ora.to_timestamp_tz(t text, f text) RETURNS ora.tstz LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
    v timestamptz;
    m text[];
BEGIN
    IF t IS NULL OR f IS NULL THEN RETURN NULL; END IF;
    IF strpos(upper(f), 'TZR') > 0 THEN
        -- a region: the wall clock read without it, then placed in it
        m := regexp_match(t, '^(.*?)\s*([A-Za-z][A-Za-z0-9_/+-]*|[+-]\d{1,2}:\d{2})\s*$');
        IF m IS NULL THEN PERFORM ora.raise(1861, 'literal does not match format string'); END IF;
        RETURN ora.tstz_at_wall(CAST(to_timestamp(m[1], ora.pg_format(regexp_replace(f, '\s*TZR', '', 'gi'))) AS timestamp), m[2]);
    END IF;
    v := to_timestamp(t, ora.pg_format(f));
    IF strpos(upper(f), 'TZH') > 0 THEN
        m := regexp_match(t, '([+-]?\d{1,2})(?:\s*:\s*(\d{1,2}))?\s*$');
        IF m IS NOT NULL THEN
            RETURN ora.tstz_at(v, CASE WHEN m[1] ~ '^[+-]' THEN m[1] ELSE '+' || m[1] END || ':' || coalesce(m[2], '0'));
        END IF;
    END IF;
    RETURN ora.tstz_of(v);
END $$;
CREATE FUNCTION ora.to_number(t text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.num(t) $$;
CREATE FUNCTION ora.to_number(n numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT n $$;
CREATE FUNCTION ora.to_number(t text, f text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT to_number(t, f) $$;
CREATE FUNCTION ora.to_binary_double(n numeric) RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(n AS double precision) $$;
CREATE FUNCTION ora.to_binary_double(t text) RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(t AS double precision) $$;
CREATE FUNCTION ora.to_binary_float(n numeric) RETURNS real LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(n AS real) $$;
CREATE FUNCTION ora.to_binary_float(t text) RETURNS real LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(t AS real) $$;
CREATE FUNCTION ora.rawtohex(b bytea) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT upper(encode(b, 'hex')) $$;
CREATE FUNCTION ora.hextoraw(t text) RETURNS bytea LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF t IS NULL THEN RETURN NULL; END IF;
    RETURN decode(CASE WHEN length(t) % 2 = 1 THEN '0' || t ELSE t END, 'hex');
EXCEPTION WHEN OTHERS THEN
    PERFORM ora.raise(1465, 'invalid hex number');
    RETURN NULL;
END $$;
-- a value returned into a RAW bind: a text is read as hex digits
CREATE FUNCTION ora.returned_raw(b bytea) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT b $$;
CREATE FUNCTION ora.returned_raw(t text) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.hextoraw(t) $$;
-- a text stored into a RAW is its hex digits, as HEXTORAW reads them
CREATE FUNCTION ora.text_to_raw(t text) RETURNS bytea LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT ora.hextoraw(t) $$;
CREATE CAST (text AS bytea) WITH FUNCTION ora.text_to_raw(text) AS ASSIGNMENT;
-- a value read as RAW (a bind compared with a RAW column, a value returned
-- into a RAW bind): bytes as they are, a text as hex digits
CREATE FUNCTION ora.as_raw(b bytea) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT b $$;
CREATE FUNCTION ora.as_raw(t text) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.hextoraw(t) $$;
-- a text stored into a NUMBER, BINARY_FLOAT or BINARY_DOUBLE is read as a
-- number (ORA-01722 when it is none: NUMBER has no NaN or infinities); one
-- stored into a TIMESTAMP or INTERVAL is read as that type's literal
CREATE FUNCTION ora.text_to_number(t text) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT pg_catalog.numeric_in(CAST(CASE WHEN btrim(t) ~* '^[-+]?(nan|inf)' THEN ora.fail(1722, 'invalid number') ELSE t END
                                      AS cstring), 0, -1) $$;
CREATE CAST (text AS numeric) WITH FUNCTION ora.text_to_number(text) AS ASSIGNMENT;
CREATE CAST (text AS double precision) WITH INOUT AS ASSIGNMENT;
CREATE CAST (text AS real) WITH INOUT AS ASSIGNMENT;
CREATE CAST (text AS timestamp) WITH INOUT AS ASSIGNMENT;
CREATE CAST (text AS timestamptz) WITH INOUT AS ASSIGNMENT;
CREATE CAST (text AS interval) WITH INOUT AS ASSIGNMENT;
CREATE FUNCTION ora.sys_guid() RETURNS bytea LANGUAGE sql VOLATILE PARALLEL SAFE
    AS $$ SELECT decode(replace(CAST(gen_random_uuid() AS text), '-', ''), 'hex') $$;
CREATE FUNCTION ora.numtodsinterval(n numeric, unit text) RETURNS interval LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT n * CASE upper(btrim(unit)) WHEN 'DAY' THEN interval '1 day' WHEN 'HOUR' THEN interval '1 hour'
                   WHEN 'MINUTE' THEN interval '1 minute' ELSE interval '1 second' END $$;
CREATE FUNCTION ora.numtoyminterval(n numeric, unit text) RETURNS interval LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE upper(btrim(unit)) WHEN 'YEAR' THEN make_interval(months => CAST(trunc(n * 12) AS integer))
                ELSE make_interval(months => CAST(trunc(n) AS integer)) END $$;

-- TO_DSINTERVAL('[+|-]D HH:MI:SS[.F]') and the ISO form 'P[nD][T[nH][nM][nS]]';
-- the sign covers the whole interval (PostgreSQL's text takes it for the
-- days alone)
CREATE FUNCTION ora.to_dsinterval(t text) RETURNS interval LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    s text := btrim(t);
    neg boolean := false;
    m text[];
BEGIN
    IF s IS NULL OR s = '' THEN RETURN NULL; END IF;
    IF left(s, 1) IN ('-', '+') THEN
        neg := left(s, 1) = '-';
        s := btrim(substr(s, 2));
    END IF;
    m := regexp_match(s, '^(\d{1,9})\s+(\d{1,2}):(\d{1,2}):(\d{1,2})(\.\d{0,9})?$');
    IF m IS NOT NULL THEN
        IF CAST(m[2] AS integer) > 23 THEN PERFORM ora.raise(1850, 'hour must be between 0 and 23'); END IF;
        IF CAST(m[3] AS integer) > 59 THEN PERFORM ora.raise(1851, 'minutes must be between 0 and 59'); END IF;
        IF CAST(m[4] AS integer) > 59 THEN PERFORM ora.raise(1852, 'seconds must be between 0 and 59'); END IF;
        RETURN CASE WHEN neg THEN -1 ELSE 1 END *
               make_interval(days => CAST(m[1] AS integer), hours => CAST(m[2] AS integer), mins => CAST(m[3] AS integer),
                             secs => CAST(m[4] || coalesce(nullif(m[5], '.'), '') AS double precision));
    END IF;
    IF s ~* '^P(\d+D)?(T(\d+H)?(\d+M)?(\d+(\.\d*)?S)?)?$' AND s !~* '^PT?$' THEN
        RETURN CASE WHEN neg THEN -1 ELSE 1 END * CAST(s AS interval);
    END IF;
    PERFORM ora.raise(1867, 'the interval is invalid');
    RETURN NULL;
END $$;
-- TO_YMINTERVAL('[+|-]Y-M') and the ISO form 'P[nY][nM]'
CREATE FUNCTION ora.to_yminterval(t text) RETURNS interval LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    s text := btrim(t);
    neg boolean := false;
    m text[];
BEGIN
    IF s IS NULL OR s = '' THEN RETURN NULL; END IF;
    IF left(s, 1) IN ('-', '+') THEN
        neg := left(s, 1) = '-';
        s := btrim(substr(s, 2));
    END IF;
    m := regexp_match(s, '^(\d{1,9})\s*-\s*(\d{1,2})$');
    IF m IS NULL THEN
        m := regexp_match(s, '^[Pp](?:(\d+)[Yy])?(?:(\d+)[Mm])?$');
        IF m IS NULL OR (m[1] IS NULL AND m[2] IS NULL) THEN
            PERFORM ora.raise(1867, 'the interval is invalid');
        END IF;
    ELSIF CAST(m[2] AS integer) > 11 THEN
        PERFORM ora.raise(1843, 'not a valid month');
    END IF;
    RETURN CASE WHEN neg THEN -1 ELSE 1 END *
           make_interval(years => CAST(coalesce(m[1], '0') AS integer), months => CAST(coalesce(m[2], '0') AS integer));
END $$;

-- ---------------------------------------------------------------- dates

CREATE FUNCTION ora.trunc(d ora.date) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(date_trunc('day', CAST(d AS timestamp)) AS ora.date) $$;
CREATE FUNCTION ora.trunc(d timestamp) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(date_trunc('day', d) AS ora.date) $$;
CREATE FUNCTION ora.trunc(d timestamptz) RETURNS ora.date LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT CAST(date_trunc('day', CAST(d AS timestamp)) AS ora.date) $$;
-- the unit of a date format model for TRUNC and ROUND
CREATE FUNCTION ora.date_unit(f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE upper(btrim(f))
        WHEN 'CC' THEN 'century' WHEN 'SCC' THEN 'century'
        WHEN 'YYYY' THEN 'year' WHEN 'YEAR' THEN 'year' WHEN 'SYYYY' THEN 'year' WHEN 'YYY' THEN 'year'
        WHEN 'YY' THEN 'year' WHEN 'Y' THEN 'year' WHEN 'SYEAR' THEN 'year' WHEN 'RRRR' THEN 'year' WHEN 'RR' THEN 'year'
        WHEN 'Q' THEN 'quarter'
        WHEN 'MONTH' THEN 'month' WHEN 'MON' THEN 'month' WHEN 'MM' THEN 'month' WHEN 'RM' THEN 'month'
        WHEN 'WW' THEN 'ww' WHEN 'IW' THEN 'week' WHEN 'W' THEN 'w'
        WHEN 'DDD' THEN 'day' WHEN 'DD' THEN 'day' WHEN 'J' THEN 'day'
        WHEN 'DAY' THEN 'dow' WHEN 'DY' THEN 'dow' WHEN 'D' THEN 'dow'
        WHEN 'HH' THEN 'hour' WHEN 'HH12' THEN 'hour' WHEN 'HH24' THEN 'hour'
        WHEN 'MI' THEN 'minute'
        ELSE NULL END $$;
CREATE FUNCTION ora.trunc(d ora.date, f text) RETURNS ora.date LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    u text := ora.date_unit(f);
    t timestamp := CAST(d AS timestamp);
BEGIN
    IF d IS NULL OR f IS NULL THEN RETURN NULL; END IF;
    IF u IS NULL THEN PERFORM ora.raise(1898, 'too many precision specifiers'); END IF;
    IF u = 'dow' THEN RETURN CAST(date_trunc('day', t) - make_interval(days => CAST(extract(dow FROM t) AS integer)) AS ora.date); END IF;
    IF u = 'ww' THEN
        RETURN CAST(date_trunc('day', t) - make_interval(days => CAST((extract(doy FROM t) - 1) AS integer) % 7) AS ora.date);
    END IF;
    IF u = 'w' THEN
        RETURN CAST(date_trunc('day', t) - make_interval(days => CAST((extract(day FROM t) - 1) AS integer) % 7) AS ora.date);
    END IF;
    RETURN CAST(date_trunc(u, t) AS ora.date);
END $$;
CREATE FUNCTION ora.trunc(d timestamp, f text) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.trunc(CAST(d AS ora.date), f) $$;
CREATE FUNCTION ora.trunc(d ora.tstz) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.trunc(ora.tstz_wall(d)) $$;
CREATE FUNCTION ora.trunc(d ora.tstz, f text) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.trunc(ora.tstz_wall(d), f) $$;
CREATE FUNCTION ora.round(d ora.date) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(date_trunc('day', CAST(d AS timestamp) + interval '12 hours') AS ora.date) $$;
CREATE FUNCTION ora.round(d ora.date, f text) RETURNS ora.date LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    u text := ora.date_unit(f);
    t timestamp := CAST(d AS timestamp);
BEGIN
    IF d IS NULL OR f IS NULL THEN RETURN NULL; END IF;
    IF u = 'year' THEN RETURN CAST(date_trunc('year', t + interval '6 months') AS ora.date); END IF;
    IF u = 'month' THEN RETURN CAST(date_trunc('month', t + interval '16 days' - interval '1 day' * 0) AS ora.date); END IF;
    IF u = 'day' THEN RETURN CAST(date_trunc('day', t + interval '12 hours') AS ora.date); END IF;
    IF u = 'hour' THEN RETURN CAST(date_trunc('hour', t + interval '30 minutes') AS ora.date); END IF;
    IF u = 'minute' THEN RETURN CAST(date_trunc('minute', t + interval '30 seconds') AS ora.date); END IF;
    RETURN ora.trunc(d, f);
END $$;
CREATE FUNCTION ora.trunc(n numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT trunc(n) $$;
CREATE FUNCTION ora.trunc(n numeric, places numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT trunc(n, CAST(trunc(places) AS integer)) $$;
CREATE FUNCTION ora.round(n numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT round(n) $$;
CREATE FUNCTION ora.round(n numeric, places numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT round(n, CAST(trunc(places) AS integer)) $$;
CREATE FUNCTION ora.trunc(n double precision) RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT trunc(n) $$;
CREATE FUNCTION ora.round(n double precision) RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT round(n) $$;

CREATE FUNCTION ora.add_months(d ora.date, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CAST(CASE WHEN CAST(d AS timestamp) = date_trunc('month', CAST(d AS timestamp)) + interval '1 month' - interval '1 day' +
                          (CAST(d AS timestamp) - date_trunc('day', CAST(d AS timestamp)))
                     THEN date_trunc('month', CAST(d AS timestamp) + make_interval(months => CAST(trunc(n) AS integer))) +
                          interval '1 month' - interval '1 day' + (CAST(d AS timestamp) - date_trunc('day', CAST(d AS timestamp)))
                     ELSE CAST(d AS timestamp) + make_interval(months => CAST(trunc(n) AS integer)) END AS ora.date) $$;
CREATE FUNCTION ora.add_months(d timestamp, n numeric) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.add_months(CAST(d AS ora.date), n) $$;
CREATE FUNCTION ora.last_day(d ora.date) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CAST(date_trunc('month', CAST(d AS timestamp)) + interval '1 month' - interval '1 day' +
                (CAST(d AS timestamp) - date_trunc('day', CAST(d AS timestamp))) AS ora.date) $$;
CREATE FUNCTION ora.last_day(d timestamp) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.last_day(CAST(d AS ora.date)) $$;
CREATE FUNCTION ora.months_between(a ora.date, b ora.date) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN extract(day FROM CAST(a AS timestamp)) = extract(day FROM CAST(b AS timestamp))
                  OR (ora.last_day(a) = ora.trunc(a) + 0 AND ora.last_day(b) = ora.trunc(b) + 0)
                     AND CAST(a AS timestamp) = date_trunc('day', CAST(a AS timestamp))
                THEN CAST((extract(year FROM CAST(a AS timestamp)) - extract(year FROM CAST(b AS timestamp))) * 12 +
                          extract(month FROM CAST(a AS timestamp)) - extract(month FROM CAST(b AS timestamp)) AS numeric)
                ELSE CAST((extract(year FROM CAST(a AS timestamp)) - extract(year FROM CAST(b AS timestamp))) * 12 +
                          extract(month FROM CAST(a AS timestamp)) - extract(month FROM CAST(b AS timestamp)) AS numeric) +
                     (extract(epoch FROM CAST(a AS timestamp) - date_trunc('month', CAST(a AS timestamp))) -
                      extract(epoch FROM CAST(b AS timestamp) - date_trunc('month', CAST(b AS timestamp)))) / (31 * 86400) END $$;
CREATE FUNCTION ora.next_day(d ora.date, day text) RETURNS ora.date LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT ora.date_plus(d, CAST(mod(div(CAST(position(upper(left(btrim(day), 3)) IN 'SUNMONTUEWEDTHUFRISAT') AS integer) - 1, 3) -
                                     CAST(extract(dow FROM CAST(d AS timestamp)) AS integer) + 6, 7) + 1 AS integer)) $$;
CREATE FUNCTION ora.extract_dummy() RETURNS void LANGUAGE sql AS $$ SELECT $$;

-- ---------------------------------------------------------------- numbers and texts

CREATE FUNCTION ora.mod(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN b = 0 THEN a ELSE mod(a, b) END $$;
CREATE FUNCTION ora.mod(a integer, b integer) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN b = 0 THEN a ELSE mod(a, b) END $$;
CREATE FUNCTION ora.mod(a bigint, b bigint) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN b = 0 THEN a ELSE mod(a, b) END $$;
-- POWER of NUMBERs is a NUMBER, exact for an integer exponent
-- (PostgreSQL would take small integers as double precision)
CREATE FUNCTION ora.power(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.power(a, b) $$;
CREATE FUNCTION ora.power(a integer, b integer) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.power(CAST(a AS numeric), CAST(b AS numeric)) $$;
CREATE FUNCTION ora.power(a bigint, b bigint) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.power(CAST(a AS numeric), CAST(b AS numeric)) $$;
CREATE FUNCTION ora.power(a double precision, b double precision) RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.power(a, b) $$;
CREATE FUNCTION ora.remainder(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT a - b * round(a / b) $$;
CREATE FUNCTION ora.substr(s text, p numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(oracle.substr(s, CAST(trunc(p) AS integer)), '') $$;
CREATE FUNCTION ora.substr(s text, p numeric, n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN n < 1 THEN NULL ELSE nullif(oracle.substr(s, CAST(trunc(p) AS integer), CAST(trunc(n) AS integer)), '') END $$;
CREATE FUNCTION ora.substr(s numeric, p numeric, n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.substr(ora.str(s), p, n) $$;
CREATE FUNCTION ora.replace(s text, a text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(replace(s, a, ''), '') $$;
CREATE FUNCTION ora.replace(s text, a text, b text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN a IS NULL THEN s ELSE nullif(replace(s, a, coalesce(b, '')), '') END $$;
CREATE FUNCTION ora.length(s text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(length(s), 0) $$;
CREATE FUNCTION ora.length(n numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT length(ora.str(n)) $$;
CREATE FUNCTION ora.length(b bytea) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(length(b), 0) $$;
-- Bytes PostgreSQL's text cannot hold: a NUL is stored as U+10FFFD, and
-- each byte of a VARCHAR2 that is not UTF-8 (0x80-0xFF; made by
-- UTL_RAW.CAST_TO_VARCHAR2) as U+10FE00 plus the byte (U+10FE80-U+10FEFF,
-- private use). Bytes that spell one of these code points are stored byte
-- by byte too, so that every byte comes back as it was (the server turns
-- them back on the way out; a client's text never holds them).
CREATE FUNCTION ora.text_of_bytes(b bytea) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    n integer := octet_length(b);
    out text := '';
    i integer := 0;
    run integer := 0;  -- where the run of UTF-8 not yet added starts
    k integer;
    c integer;
    c1 integer;
    len integer;
BEGIN
    IF position(CAST('\x00' AS bytea) IN b) = 0 AND position(CAST('\xf48f' AS bytea) IN b) = 0 THEN
        BEGIN
            RETURN pg_catalog.convert_from(b, 'UTF8');
        EXCEPTION WHEN character_not_in_repertoire THEN
            NULL;
        END;
    END IF;
    WHILE i < n LOOP
        c := get_byte(b, i);
        len := CASE WHEN c BETWEEN 1 AND 127 THEN 1 WHEN c BETWEEN 194 AND 223 THEN 2 WHEN c BETWEEN 224 AND 239 THEN 3
                    WHEN c BETWEEN 240 AND 244 THEN 4 ELSE 0 END;
        IF len > 1 THEN
            IF i + len > n THEN
                len := 0;
            ELSE
                c1 := get_byte(b, i + 1);
                IF (c = 224 AND c1 < 160) OR (c = 237 AND c1 > 159) OR (c = 240 AND c1 < 144) OR (c = 244 AND c1 > 143)
                   OR (c = 244 AND c1 = 143 AND get_byte(b, i + 2) IN (186, 187, 191)) THEN
                    len := 0;  -- overlong, a surrogate, past U+10FFFF, or one of the stand-ins
                END IF;
                FOR k IN 1 .. len - 1 LOOP
                    IF len > 0 AND get_byte(b, i + k) NOT BETWEEN 128 AND 191 THEN len := 0; END IF;
                END LOOP;
            END IF;
        END IF;
        IF len > 0 THEN
            i := i + len;
        ELSE
            IF i > run THEN out := out || pg_catalog.convert_from(substring(b FROM run + 1 FOR i - run), 'UTF8'); END IF;
            out := out || pg_catalog.chr(CASE WHEN c = 0 THEN 1114109 ELSE 1113600 + c END);
            i := i + 1;
            run := i;
        END IF;
    END LOOP;
    IF n > run THEN out := out || pg_catalog.convert_from(substring(b FROM run + 1 FOR n - run), 'UTF8'); END IF;
    RETURN out;
END $$;
-- A text's bytes (each stand-in the byte it stands for).
CREATE FUNCTION ora.text_bytes(t text) RETURNS bytea LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    out bytea := '';
    ch text;
    c integer;
BEGIN
    IF t !~ '[\U0010FE80-\U0010FEFF\U0010FFFD]' THEN RETURN pg_catalog.convert_to(t, 'UTF8'); END IF;
    FOREACH ch IN ARRAY regexp_split_to_array(t, '') LOOP
        c := ascii(ch);
        IF c = 1114109 THEN out := out || CAST('\x00' AS bytea);
        ELSIF c BETWEEN 1113728 AND 1113855 THEN out := out || set_byte(CAST('\x00' AS bytea), 0, c - 1113600);
        ELSE out := out || pg_catalog.convert_to(ch, 'UTF8');
        END IF;
    END LOOP;
    RETURN out;
END $$;
CREATE FUNCTION ora.rawtohex(t text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT upper(encode(ora.text_bytes(t), 'hex')) $$;
-- the bytes of a text, a stand-in (four bytes) one; its names qualified, so
-- that it runs inlined on any search path (paths.sql leaves it so; a
-- qualified operator binds as any other operator: parenthesised)
CREATE FUNCTION ora.octets(s text) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN (pg_catalog.octet_length(s) OPERATOR(pg_catalog.=) pg_catalog.length(s))
                     OR (s OPERATOR(pg_catalog.!~) '[\U0010FE80-\U0010FEFF\U0010FFFD]') THEN pg_catalog.octet_length(s)
                ELSE pg_catalog.octet_length(s) OPERATOR(pg_catalog.-)
                     (3 OPERATOR(pg_catalog.*)
                      (pg_catalog.length(s) OPERATOR(pg_catalog.-)
                       pg_catalog.length(pg_catalog.regexp_replace(s, '[\U0010FE80-\U0010FEFF\U0010FFFD]', '', 'g'))))
           END $$;
CREATE FUNCTION ora.lengthb(s text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(ora.octets(s), 0) $$;
CREATE FUNCTION ora.lengthb(b bytea) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(octet_length(b), 0) $$;
-- CHR(n): the character whose encoding (AL32UTF8) is n's bytes; bytes that
-- are no character come back as as many "?" (so that LENGTHB counts them)
CREATE FUNCTION ora.chr(n numeric) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    b bytea := '';
    v bigint := CAST(trunc(n) AS bigint);
BEGIN
    IF n IS NULL THEN RETURN NULL; END IF;
    IF v = 0 THEN RETURN pg_catalog.chr(1114109); END IF;  -- NUL, stored as U+10FFFD
    IF v < 128 THEN RETURN pg_catalog.chr(CAST(v AS integer)); END IF;
    WHILE v > 0 LOOP
        b := set_byte(CAST('\x00' AS bytea), 0, CAST(v % 256 AS integer)) || b;
        v := v / 256;
    END LOOP;
    BEGIN
        RETURN convert_from(b, 'UTF8');
    EXCEPTION WHEN OTHERS THEN
        RETURN repeat('?', length(b));
    END;
END $$;
CREATE FUNCTION ora.chr(n integer) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.chr(CAST(n AS numeric)) $$;
CREATE FUNCTION ora.nchr(n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN n = 0 THEN pg_catalog.chr(1114109) ELSE pg_catalog.chr(CAST(n AS integer)) END $$;
CREATE FUNCTION ora.nls_charset_id(name text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE upper(name) WHEN 'AL32UTF8' THEN 873 WHEN 'UTF8' THEN 871 WHEN 'AL16UTF16' THEN 2000 WHEN 'US7ASCII' THEN 1
                            WHEN 'WE8ISO8859P1' THEN 31 WHEN 'WE8MSWIN1252' THEN 178 WHEN 'CHAR_CS' THEN 873
                            WHEN 'NCHAR_CS' THEN 2000 END $$;
CREATE FUNCTION ora.nls_charset_name(id numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE CAST(id AS integer) WHEN 873 THEN 'AL32UTF8' WHEN 871 THEN 'UTF8' WHEN 2000 THEN 'AL16UTF16'
                                    WHEN 1 THEN 'US7ASCII' WHEN 31 THEN 'WE8ISO8859P1' WHEN 178 THEN 'WE8MSWIN1252' END $$;
CREATE FUNCTION ora.instr(s text, t text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT oracle.instr(s, t) $$;
CREATE FUNCTION ora.instr(s text, t text, p numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT oracle.instr(s, t, CAST(p AS integer)) $$;
CREATE FUNCTION ora.instr(s text, t text, p numeric, n numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT oracle.instr(s, t, CAST(p AS integer), CAST(n AS integer)) $$;
CREATE FUNCTION ora.lpad(s text, n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(oracle.lpad(s, CAST(trunc(n) AS integer)), '') $$;
CREATE FUNCTION ora.lpad(s text, n numeric, p text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(oracle.lpad(s, CAST(trunc(n) AS integer), p), '') $$;
CREATE FUNCTION ora.rpad(s text, n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(oracle.rpad(s, CAST(trunc(n) AS integer)), '') $$;
CREATE FUNCTION ora.rpad(s text, n numeric, p text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(oracle.rpad(s, CAST(trunc(n) AS integer), p), '') $$;
CREATE FUNCTION ora.lpad(s numeric, n numeric, p text DEFAULT ' ') RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.lpad(ora.str(s), n, p) $$;
CREATE FUNCTION ora.rpad(s numeric, n numeric, p text DEFAULT ' ') RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.rpad(ora.str(s), n, p) $$;
CREATE FUNCTION ora.upper(s numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.str(s) $$;
CREATE FUNCTION ora.lower(s numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.str(s) $$;
CREATE FUNCTION ora.bitand(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(CAST(a AS bigint) & CAST(b AS bigint) AS numeric) $$;
CREATE FUNCTION ora.ascii(s text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ascii(s) $$;

-- x IS JSON: the text (a BLOB's as UTF-8) is a JSON document; NULL is none
CREATE FUNCTION ora.is_json(v text) RETURNS boolean LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF v IS NULL THEN RETURN NULL; END IF;
    PERFORM CAST(v AS jsonb);
    RETURN true;
EXCEPTION WHEN OTHERS THEN
    RETURN false;
END $$;
CREATE FUNCTION ora.is_json(v bytea) RETURNS boolean LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF v IS NULL THEN RETURN NULL; END IF;
    RETURN ora.is_json(convert_from(v, 'UTF8'));
EXCEPTION WHEN OTHERS THEN
    RETURN false;
END $$;

-- Whether this transaction wrote or locked a row (a LOB of it may be
-- written; the table is named as the session sees it): a row seen whose
-- inserting transaction has not committed is this transaction's; a lock is
-- this transaction's when its locker is this transaction.
CREATE FUNCTION ora.locked_here(tab text, t tid) RETURNS boolean LANGUAGE plpgsql AS $$
DECLARE
    cur bigint := CAST(CAST(pg_current_xact_id() AS text) AS bigint);
    r record;
    x bigint;
BEGIN
    EXECUTE format('SELECT CAST(CAST(xmin AS text) AS bigint) AS a, CAST(CAST(xmax AS text) AS bigint) AS b FROM %s WHERE ctid = $1',
                   tab) INTO r USING t;
    IF r IS NULL THEN RETURN false; END IF;
    IF r.b = cur % 4294967296 THEN RETURN true; END IF;
    IF r.a < 3 THEN RETURN false; END IF;
    x := ((cur >> 32) << 32) + r.a;
    IF x > cur THEN x := x - 4294967296; END IF;
    RETURN x >= 3 AND coalesce(pg_xact_status(CAST(CAST(x AS text) AS xid8)) <> 'committed', false);
END $$;

-- ---------------------------------------------------------------- ROWID

-- An Oracle ROWID text of a row: its table as the data object, block and
-- slot of its tuple; file 1.
CREATE FUNCTION ora.b64(v bigint, width integer) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT string_agg(substr('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/',
                             CAST((v >> (6 * k)) & 63 AS integer) + 1, 1), '' ORDER BY k DESC)
    FROM generate_series(0, width - 1) k $$;
-- one digit (k from the right) of a number in the ROWID alphabet
CREATE FUNCTION ora.b64d(v bigint, k integer) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT substr('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', CAST((v >> (6 * k)) & 63 AS integer) + 1, 1) $$;
CREATE FUNCTION ora.rowid_of(rel bigint, blk bigint, slot bigint) RETURNS ora.rowid_t LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CAST(ora.b64d(rel, 5) || ora.b64d(rel, 4) || ora.b64d(rel, 3) || ora.b64d(rel, 2) || ora.b64d(rel, 1) ||
                ora.b64d(rel, 0) || 'AAB' || ora.b64d(blk, 5) || ora.b64d(blk, 4) || ora.b64d(blk, 3) || ora.b64d(blk, 2) ||
                ora.b64d(blk, 1) || ora.b64d(blk, 0) || ora.b64d(slot, 2) || ora.b64d(slot, 1) || ora.b64d(slot, 0)
                AS ora.rowid_t) $$;
CREATE FUNCTION ora.rowid(rel oid, t tid) RETURNS ora.rowid_t LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT ora.rowid_of(CAST(rel AS bigint), CAST((CAST(CAST(t AS text) AS point))[0] AS bigint),
                        CAST((CAST(CAST(t AS text) AS point))[1] AS bigint)) $$;
CREATE FUNCTION ora.b64_value(s text) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT sum(CAST(strpos('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', substr(s, k, 1)) - 1 AS bigint)
               << (6 * (pg_catalog.length(s) - k)))
    FROM generate_series(1, pg_catalog.length(s)) k $$;
CREATE FUNCTION ora.rowid_check(r text) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF r IS NOT NULL AND r !~ '^[A-Za-z0-9+/]{18}$' THEN PERFORM ora.raise(1410, 'invalid ROWID'); END IF;
    RETURN r;
END $$;
-- a number is no ROWID
CREATE FUNCTION ora.rowid_of_number(n numeric) RETURNS ora.rowid_t LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    PERFORM ora.raise(932, 'inconsistent datatypes: expected ROWID got NUMBER');
    RETURN NULL;
END $$;
CREATE CAST (numeric AS ora.rowid_t) WITH FUNCTION ora.rowid_of_number(numeric) AS ASSIGNMENT;
CREATE FUNCTION ora.rowid_tid(r text) RETURNS tid LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CAST('(' || ora.b64_value(substr(ora.rowid_check(r), 10, 6)) || ',' || ora.b64_value(substr(r, 16, 3)) || ')' AS tid) $$;
CREATE FUNCTION ora.rowid_rel(r text) RETURNS oid LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(ora.b64_value(substr(ora.rowid_check(r), 1, 6)) AS oid) $$;

CREATE FUNCTION ora.rowidtochar(r ora.rowid_t) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT CAST(r AS text) $$;
CREATE FUNCTION ora.chartorowid(r text) RETURNS ora.rowid_t LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(ora.rowid_check(r) AS ora.rowid_t) $$;

-- ---------------------------------------------------------------- column limits

-- A value longer than its column allows: ORA-12899 as Oracle words it.
CREATE FUNCTION ora.too_large(len integer, n integer, owner text, tab text, col text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    PERFORM ora.raise(12899, format('value too large for column "%s"."%s"."%s" (actual: %s, maximum: %s)',
                                    owner, tab, col, len, n));
    RETURN false;
END $$;
-- The length check of a VARCHAR2, CHAR, NVARCHAR2 or RAW column (bytes or
-- characters), failing as Oracle does. Plain SQL of qualified names: a
-- CHECK inlines it, so a row calls no function unless its value is too long
-- (paths.sql leaves it so).
CREATE FUNCTION ora.fits(v text, n integer, chars boolean, owner text, tab text, col text) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN v IS NULL
                  OR ((CASE WHEN chars THEN pg_catalog.length(v) ELSE ora.octets(v) END) OPERATOR(pg_catalog.<=) n) THEN true
                ELSE ora.too_large(CASE WHEN chars THEN pg_catalog.length(v) ELSE ora.octets(v) END, n, owner, tab, col)
           END $$;
CREATE FUNCTION ora.fits(v bytea, n integer, chars boolean, owner text, tab text, col text) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN v IS NULL OR (pg_catalog.octet_length(v) OPERATOR(pg_catalog.<=) n) THEN true
                ELSE ora.too_large(pg_catalog.octet_length(v), n, owner, tab, col)
           END $$;

-- ---------------------------------------------------------------- PL/SQL helpers

-- An element of an index-by table bind (ORA-01403 when there is none)
CREATE FUNCTION ora.elem(a anyarray, i numeric) RETURNS anyelement LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF i IS NULL OR a IS NULL OR i < coalesce(array_lower(a, 1), 1) OR i > coalesce(array_upper(a, 1), 0) THEN
        RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'no data found';
    END IF;
    RETURN a[CAST(i AS integer)];
END $$;

-- An index-by table in PL/SQL code is a composite (keys, vals): its keys in
-- ascending order (integers, or texts in binary order) and its elements in
-- the same order. ib_find: the position of key k, or minus the position it
-- would take (a NULL key is Oracle's ORA-06502).
CREATE FUNCTION ora.ib_find(keys integer[], k integer) RETURNS integer LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    lo integer := 1;
    hi integer := coalesce(cardinality(keys), 0);
    m integer;
BEGIN
    IF k IS NULL THEN PERFORM ora.raise(6502, 'PL/SQL: numeric or value error: NULL index table key value'); END IF;
    WHILE lo <= hi LOOP
        m := (lo + hi) / 2;
        IF keys[m] = k THEN RETURN m; ELSIF keys[m] < k THEN lo := m + 1; ELSE hi := m - 1; END IF;
    END LOOP;
    RETURN -lo;
END $$;
CREATE FUNCTION ora.ib_find(keys text[], k text) RETURNS integer LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    lo integer := 1;
    hi integer := coalesce(cardinality(keys), 0);
    m integer;
BEGIN
    IF k IS NULL THEN PERFORM ora.raise(6502, 'PL/SQL: numeric or value error: NULL index table key value'); END IF;
    WHILE lo <= hi LOOP
        m := (lo + hi) / 2;
        IF keys[m] = k COLLATE "C" THEN RETURN m;
        ELSIF keys[m] < k COLLATE "C" THEN lo := m + 1;
        ELSE hi := m - 1; END IF;
    END LOOP;
    RETURN -lo;
END $$;
-- The position of key k (ORA-01403 when there is none).
CREATE FUNCTION ora.ib_at(keys anyarray, k anyelement) RETURNS integer LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p integer := ora.ib_find(keys, k);
BEGIN
    IF p < 1 THEN RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'no data found'; END IF;
    RETURN p;
END $$;
CREATE FUNCTION ora.ib_exists(keys anyarray, k anyelement) RETURNS boolean LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT k IS NOT NULL AND ora.ib_find(keys, k) > 0 $$;
-- NEXT(k) and PRIOR(k): the key after or before k (k need not be one).
CREATE FUNCTION ora.ib_next(keys anyarray, k anyelement) RETURNS anyelement LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN k IS NULL THEN NULL WHEN p > 0 THEN keys[p + 1] ELSE keys[-p] END
    FROM (SELECT CASE WHEN k IS NULL THEN 0 ELSE ora.ib_find(keys, k) END AS p) f $$;
CREATE FUNCTION ora.ib_prior(keys anyarray, k anyelement) RETURNS anyelement LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN k IS NULL THEN NULL WHEN p > 0 THEN keys[p - 1] ELSE keys[-p - 1] END
    FROM (SELECT CASE WHEN k IS NULL THEN 0 ELSE ora.ib_find(keys, k) END AS p) f $$;
-- t(k) := v as the new keys and the new elements (v replaces the element of
-- k or goes in at its place).
CREATE FUNCTION ora.ib_put_keys(keys anyarray, k anyelement) RETURNS anyarray LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN p > 0 THEN keys
                ELSE coalesce(keys[1:-p - 1], '{}') || k || coalesce(keys[-p:cardinality(keys)], '{}') END
    FROM (SELECT ora.ib_find(keys, k) AS p) f $$;
CREATE FUNCTION ora.ib_put_vals(keys anyarray, vals anycompatiblearray, k anyelement, v anycompatible)
    RETURNS anycompatiblearray LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN p > 0 THEN coalesce(vals[1:p - 1], '{}') || v || coalesce(vals[p + 1:cardinality(vals)], '{}')
                ELSE coalesce(vals[1:-p - 1], '{}') || v || coalesce(vals[-p:cardinality(vals)], '{}') END
    FROM (SELECT ora.ib_find(keys, k) AS p) f $$;
-- DELETE(lo, hi): the positions [a, b] of the keys from lo to hi.
CREATE FUNCTION ora.ib_span(keys anyarray, lo anyelement, hi anyelement, OUT a integer, OUT b integer)
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p integer;
BEGIN
    a := 1;
    b := 0;
    IF lo IS NULL OR hi IS NULL THEN RETURN; END IF;
    p := ora.ib_find(keys, lo);
    a := abs(p);
    p := ora.ib_find(keys, hi);
    b := CASE WHEN p > 0 THEN p ELSE -p - 1 END;
END $$;
CREATE FUNCTION ora.ib_del_keys(keys anyarray, lo anyelement, hi anyelement) RETURNS anyarray LANGUAGE sql IMMUTABLE
    PARALLEL SAFE AS $$
    SELECT CASE WHEN s.a > s.b THEN keys
                ELSE coalesce(keys[1:s.a - 1], '{}') || coalesce(keys[s.b + 1:cardinality(keys)], '{}') END
    FROM ora.ib_span(keys, lo, hi) s $$;
CREATE FUNCTION ora.ib_del_vals(keys anyarray, vals anycompatiblearray, lo anyelement, hi anyelement)
    RETURNS anycompatiblearray LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN s.a > s.b THEN vals
                ELSE coalesce(vals[1:s.a - 1], '{}') || coalesce(vals[s.b + 1:cardinality(vals)], '{}') END
    FROM ora.ib_span(keys, lo, hi) s $$;
-- The keys 1 to n (a dense table's: an array bind or a bulk fetch).
CREATE FUNCTION ora.ib_keys(n integer) RETURNS integer[] LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT coalesce(array_agg(g ORDER BY g), '{}') FROM generate_series(1, coalesce(n, 0)) g $$;

-- a bind given to an index-by parameter: an array bind's elements with the keys 1 to n, or the table itself
CREATE FUNCTION ora.ib_arg(x anycompatiblearray, proto anyelement) RETURNS anyelement LANGUAGE plpgsql STABLE AS $$
DECLARE
    r ALIAS FOR $0;
BEGIN
    EXECUTE 'SELECT $1, $2' INTO r USING ora.ib_keys(cardinality(x)), x;
    RETURN r;
END $$;
CREATE FUNCTION ora.ib_arg(x anyelement, proto anyelement) RETURNS anyelement LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
-- the table written back to such a bind: an array bind takes its elements
CREATE FUNCTION ora.ib_back(t anyelement, x anycompatiblearray) RETURNS anycompatiblearray LANGUAGE plpgsql STABLE AS $$
BEGIN
    RETURN (t).vals;
END $$;
CREATE FUNCTION ora.ib_back(t anyelement, x anyelement) RETURNS anyelement LANGUAGE sql IMMUTABLE AS $$ SELECT t $$;

-- Before DROP TABLE: the composites of index-by tables of its rows that no
-- code or package type uses (those in use stay, and keep the table).
CREATE FUNCTION ora.drop_unused_index_tables(p_table text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    t record;
BEGIN
    FOR t IN SELECT CAST(c.oid AS regtype) AS name
             FROM pg_type c JOIN pg_attribute va ON va.attrelid = c.typrelid AND va.attname = 'vals'
             JOIN pg_type arr ON arr.oid = va.atttypid JOIN pg_class r ON r.reltype = arr.typelem
             WHERE c.typnamespace = CAST('ora' AS regnamespace) AND c.typname LIKE 'ibt\_%' AND r.oid = to_regclass(p_table) LOOP
        BEGIN
            EXECUTE 'DROP TYPE ' || t.name;
        EXCEPTION WHEN dependent_objects_still_exist THEN NULL;
        END;
    END LOOP;
END $$;

CREATE FUNCTION ora.local_transaction_id(create_new boolean DEFAULT false) RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    x bigint := CASE WHEN create_new THEN txid_current() ELSE txid_current_if_assigned() END;
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    RETURN (x >> 16) % 65536 || '.' || (x >> 8) % 256 || '.' || x % 256;
END $$;

-- ---------------------------------------------------------------- row limits

-- The last level of CONNECT BY LEVEL <= bound (< bound when strict): the
-- bound's floor (one below its ceiling); none for a null or one below 1.
CREATE FUNCTION ora.last_level(bound numeric, strict boolean) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN bound IS NULL OR bound = 'NaN' OR bound < 1 THEN 0
                WHEN bound >= 1000000000000 THEN 1000000000000
                WHEN strict THEN greatest(CAST(ceil(bound) AS bigint) - 1, 0)
                ELSE greatest(CAST(floor(bound) AS bigint), 0) END $$;
CREATE FUNCTION ora.last_level(bound double precision, strict boolean) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN bound IS NULL OR bound = 'NaN' OR bound < 1 THEN 0
                WHEN bound >= 1000000000000 THEN 1000000000000
                ELSE ora.last_level(CAST(bound AS numeric), strict) END $$;
-- WHERE ROWNUM <= n, < n, = n as a LIMIT
CREATE FUNCTION ora.rownum_limit(bound numeric, kind text) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN bound IS NULL OR bound < 1 THEN 0
                WHEN kind = 'eq' THEN CASE WHEN bound = 1 THEN 1 ELSE 0 END
                WHEN kind = 'lt' THEN greatest(CAST(least(ceil(bound), 1e18) AS bigint) - 1, 0)
                ELSE greatest(CAST(least(floor(bound), 1e18) AS bigint), 0) END $$;

-- ---------------------------------------------------------------- errors in PL/SQL handlers

-- SQLCODE and SQLERRM of the error a handler caught
CREATE FUNCTION ora.sqlcode(state text, message text) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE
        WHEN message ~ '^ORA-[0-9]{5}' THEN -CAST(substr(message, 5, 5) AS integer)
        WHEN state = 'P0002' THEN 100
        WHEN state = 'P0003' THEN -1422
        WHEN state = '23505' THEN -1
        WHEN state = '23502' THEN -1400
        WHEN state = '22012' THEN -1476
        WHEN state = '22P02' THEN -1722
        WHEN state = '42P01' THEN -942
        WHEN state = '55P03' THEN -54
        WHEN state = '22003' THEN -1438
        WHEN state = '23503' THEN -2291
        WHEN state = '23514' THEN -2290
        WHEN state = '21000' THEN -1427
        WHEN state = '22001' THEN -12899
        WHEN state LIKE 'OU%' THEN 1
        ELSE -6502 END $$;
CREATE FUNCTION ora.sqlerrm(state text, message text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE
        WHEN message ~ '^ORA-[0-9]{5}' THEN message
        WHEN state = 'P0002' THEN 'ORA-01403: no data found'
        WHEN state = 'P0003' THEN 'ORA-01422: exact fetch returns more than requested number of rows'
        WHEN state LIKE 'OU%' THEN 'User-Defined Exception'
        ELSE 'ORA-' || lpad(CAST(-ora.sqlcode(state, message) AS text), 5, '0') || ': ' || message END $$;
CREATE FUNCTION ora.sqlerrm_of(code numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN code = 0 THEN 'ORA-0000: normal, successful completion'
                WHEN code = 100 THEN 'ORA-01403: no data found'
                WHEN code > 0 THEN 'User-Defined Exception'
                ELSE 'ORA-' || lpad(CAST(-code AS text), 5, '0') || ': ' END $$;

-- ---------------------------------------------------------------- ALTER SESSION

-- ALTER SESSION SET name = value [...]: the names and values one a line.
CREATE FUNCTION ora.alter_session(names text, vals text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    n text[] := string_to_array(names, E'\n');
    v text[] := string_to_array(vals, E'\n');
    k integer;
    name text;
    val text;
BEGIN
    FOR k IN 1 .. coalesce(cardinality(n), 0) LOOP
        name := upper(n[k]);
        val := v[k];
        IF name = 'TIME_ZONE' THEN
            IF upper(val) = 'LOCAL' THEN
                RESET TIME ZONE;
                PERFORM set_config('ora.time_zone', '', false);
            ELSIF upper(val) = 'DBTIMEZONE' THEN
                SET TIME ZONE 'UTC';
                PERFORM set_config('ora.time_zone', '+00:00', false);
            ELSIF val ~ '^\s*[+-]?\d{1,2}:\d{2}\s*$' THEN
                EXECUTE format('SET TIME ZONE INTERVAL %L HOUR TO MINUTE', btrim(val));
                PERFORM set_config('ora.time_zone', ora.tz_offset(btrim(val)), false);
            ELSE
                BEGIN
                    EXECUTE format('SET TIME ZONE %L', val);
                EXCEPTION WHEN OTHERS THEN
                    PERFORM ora.raise(1882, 'timezone region not found');
                END;
                PERFORM set_config('ora.time_zone', val, false);
            END IF;
        ELSIF name = 'CURRENT_SCHEMA' THEN
            IF NOT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = lower(val)) THEN
                PERFORM ora.raise(1435, 'user does not exist');
            END IF;
            PERFORM set_config('search_path', quote_ident(lower(val)) || ', sys, ora, oracle, pg_catalog, public', false);
            PERFORM set_config('ora.current_schema', upper(val), false);
        ELSIF name = 'EDITION' THEN
            IF NOT EXISTS (SELECT 1 FROM ora.editions WHERE edition_name = upper(val)) THEN
                PERFORM ora.raise(38802, 'edition does not exist');
            END IF;
            PERFORM set_config('ora.edition', upper(val), false);
        ELSIF name LIKE 'NLS\_%' THEN
            PERFORM set_config('ora.' || lower(name), val, false);
        END IF;
    END LOOP;
END $$;

-- CREATE EDITION name [AS CHILD OF parent]: the child of the leaf edition
CREATE FUNCTION ora.create_edition(name text, parent text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    leaf text;
BEGIN
    IF EXISTS (SELECT 1 FROM ora.editions WHERE edition_name = name) THEN
        PERFORM ora.raise(955, 'name is already used by an existing object');
    END IF;
    IF parent IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ora.editions WHERE edition_name = parent) THEN
        PERFORM ora.raise(38802, 'edition does not exist');
    END IF;
    SELECT e.edition_name INTO leaf FROM ora.editions e
        WHERE NOT EXISTS (SELECT 1 FROM ora.editions c WHERE c.parent_edition_name = e.edition_name);
    IF parent IS NOT NULL AND parent <> leaf THEN
        PERFORM ora.raise(38807, 'Implementation restriction: an edition can have only one child');
    END IF;
    INSERT INTO ora.editions VALUES (name, leaf);
END $$;

-- DROP EDITION name: a leaf, or a root whose child becomes the root
CREATE FUNCTION ora.drop_edition(name text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM ora.editions WHERE edition_name = name) THEN
        PERFORM ora.raise(38802, 'edition does not exist');
    END IF;
    IF name = 'ORA$BASE' THEN
        PERFORM ora.raise(38805, 'edition is in use');
    END IF;
    IF EXISTS (SELECT 1 FROM ora.editions WHERE edition_name = name AND parent_edition_name IS NOT NULL)
       AND EXISTS (SELECT 1 FROM ora.editions WHERE parent_edition_name = name) THEN
        PERFORM ora.raise(38810, 'Implementation restriction: cannot drop edition that has a parent and a child');
    END IF;
    DELETE FROM ora.editions WHERE edition_name = name;
END $$;
