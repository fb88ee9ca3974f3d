-- Oracle's supplied packages clients call, as schemas of functions and
-- procedures (orafce brings DBMS_OUTPUT, DBMS_PIPE, DBMS_ALERT, DBMS_SQL,
-- UTL_FILE and others).
SET search_path = ora, oracle, pg_catalog, public;

CREATE SCHEMA utl_raw;
CREATE FUNCTION utl_raw.cast_to_raw(t text) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT ora.text_bytes(t) $$;
-- a VARCHAR2 of the bytes as they are (they need not be UTF-8: a client
-- reads them); where text is wanted they are read as UTF-8, each byte that
-- is not with a stand-in (ora.text_of_bytes)
CREATE TYPE ora.rawtext;
CREATE FUNCTION ora.rawtext_in(cstring) RETURNS ora.rawtext LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'byteain';
CREATE FUNCTION ora.rawtext_out(ora.rawtext) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'byteaout';
CREATE FUNCTION ora.rawtext_recv(internal) RETURNS ora.rawtext LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'bytearecv';
CREATE FUNCTION ora.rawtext_send(ora.rawtext) RETURNS bytea LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'byteasend';
CREATE TYPE ora.rawtext (INPUT = ora.rawtext_in, OUTPUT = ora.rawtext_out, RECEIVE = ora.rawtext_recv, SEND = ora.rawtext_send,
                         LIKE = bytea, CATEGORY = 'U');
CREATE CAST (ora.rawtext AS bytea) WITHOUT FUNCTION;
CREATE CAST (bytea AS ora.rawtext) WITHOUT FUNCTION;
CREATE FUNCTION ora.rawtext_text(r ora.rawtext) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT ora.text_of_bytes(CAST(r AS bytea)) $$;
CREATE FUNCTION ora.rawtext_varchar(r ora.rawtext) RETURNS varchar LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(ora.rawtext_text(r) AS varchar) $$;
CREATE FUNCTION ora.rawtext_bpchar(r ora.rawtext) RETURNS bpchar LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(ora.rawtext_text(r) AS bpchar) $$;
CREATE FUNCTION ora.rawtext_clob(r ora.rawtext) RETURNS ora.clob LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(ora.rawtext_text(r) AS ora.clob) $$;
-- (else a string type would take its output form)
CREATE CAST (ora.rawtext AS text) WITH FUNCTION ora.rawtext_text(ora.rawtext) AS IMPLICIT;
CREATE CAST (ora.rawtext AS varchar) WITH FUNCTION ora.rawtext_varchar(ora.rawtext) AS ASSIGNMENT;
CREATE CAST (ora.rawtext AS bpchar) WITH FUNCTION ora.rawtext_bpchar(ora.rawtext) AS ASSIGNMENT;
CREATE CAST (ora.rawtext AS ora.clob) WITH FUNCTION ora.rawtext_clob(ora.rawtext) AS ASSIGNMENT;
CREATE FUNCTION utl_raw.cast_to_varchar2(b bytea) RETURNS ora.rawtext LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(b AS ora.rawtext) $$;
-- a text given for a RAW is its hex digits
CREATE FUNCTION utl_raw.cast_to_varchar2(t text) RETURNS ora.rawtext LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(ora.hextoraw(t) AS ora.rawtext) $$;
CREATE FUNCTION utl_raw.cast_to_nvarchar2(b bytea) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.convert_from(b, 'UTF8') $$;
CREATE FUNCTION utl_raw.length(b bytea) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.octet_length(b) $$;
CREATE FUNCTION utl_raw.concat(VARIADIC parts bytea[]) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT nullif(pg_catalog.string_agg(p, ''::bytea), ''::bytea) FROM pg_catalog.unnest(parts) p $$;
CREATE FUNCTION utl_raw.substr(b bytea, pos numeric, len numeric DEFAULT NULL) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN len IS NULL THEN pg_catalog.substr(b, CAST(pos AS integer))
                      ELSE pg_catalog.substr(b, CAST(pos AS integer), CAST(len AS integer)) END $$;
CREATE FUNCTION utl_raw.cast_from_number(n numeric) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT pg_catalog.convert_to(CAST(n AS text), 'UTF8') $$;
CREATE FUNCTION utl_raw.bit_xor(a bytea, b bytea) RETURNS bytea LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    out bytea := a;
    k integer;
BEGIN
    FOR k IN 0 .. least(pg_catalog.length(a), pg_catalog.length(b)) - 1 LOOP
        out := set_byte(out, k, get_byte(a, k) # get_byte(b, k));
    END LOOP;
    RETURN out;
END $$;

-- DBMS_SESSION: identifiers and contexts the session keeps
CREATE SCHEMA dbms_session;
CREATE PROCEDURE dbms_session.set_identifier(client_id text) LANGUAGE sql
    AS $$ SELECT set_config('ora.client_identifier', coalesce(client_id, ''), false) $$;
CREATE PROCEDURE dbms_session.clear_identifier() LANGUAGE sql
    AS $$ SELECT set_config('ora.client_identifier', '', false) $$;
CREATE PROCEDURE dbms_session.set_context(namespace text, attribute text, value text, username text DEFAULT NULL,
                                          client_id text DEFAULT NULL) LANGUAGE sql
    AS $$ SELECT set_config('ora.ctx.' || lower(namespace) || '.' || lower(attribute), coalesce(value, ''), false) $$;
CREATE PROCEDURE dbms_session.clear_context(namespace text, client_id text DEFAULT NULL, attribute text DEFAULT NULL)
    LANGUAGE sql AS $$ SELECT set_config('ora.ctx.' || lower(namespace) || '.' || lower(coalesce(attribute, '')), '', false) $$;
CREATE PROCEDURE dbms_session.set_nls(param text, value text) LANGUAGE sql
    AS $$ SELECT ora.alter_session(param, trim(both '''' from value)) $$;
CREATE PROCEDURE dbms_session.set_role(role_cmd text) LANGUAGE sql AS $$ SELECT $$;
CREATE PROCEDURE dbms_session.reset_package() LANGUAGE sql AS $$ SELECT $$;
CREATE PROCEDURE dbms_session.modify_package_state(action_flags numeric) LANGUAGE sql AS $$ SELECT $$;
CREATE PROCEDURE dbms_session.free_unused_user_memory() LANGUAGE sql AS $$ SELECT $$;
CREATE PROCEDURE dbms_session.sleep(seconds numeric) LANGUAGE sql AS $$ SELECT pg_catalog.pg_sleep(CAST(seconds AS double precision)) $$;
CREATE FUNCTION dbms_session.unique_session_id() RETURNS text LANGUAGE sql STABLE
    AS $$ SELECT upper(lpad(to_hex(pg_catalog.pg_backend_pid()), 12, '0')) $$;
CREATE FUNCTION dbms_session.is_role_enabled(rolename text) RETURNS boolean LANGUAGE sql STABLE AS $$ SELECT false $$;
CREATE FUNCTION dbms_session.is_session_alive(uniqueid text) RETURNS boolean LANGUAGE sql STABLE AS $$ SELECT true $$;

-- DBMS_APPLICATION_INFO: module, action and client info of the session
CREATE SCHEMA dbms_application_info;
CREATE PROCEDURE dbms_application_info.set_module(module_name text, action_name text) LANGUAGE sql
    AS $$ SELECT set_config('ora.module', coalesce(module_name, ''), false), set_config('ora.action', coalesce(action_name, ''), false) $$;
CREATE PROCEDURE dbms_application_info.set_action(action_name text) LANGUAGE sql
    AS $$ SELECT set_config('ora.action', coalesce(action_name, ''), false) $$;
CREATE PROCEDURE dbms_application_info.set_client_info(client_info text) LANGUAGE sql
    AS $$ SELECT set_config('ora.client_info', coalesce(client_info, ''), false) $$;
CREATE PROCEDURE dbms_application_info.read_module(INOUT module_name text, INOUT action_name text) LANGUAGE sql
    AS $$ SELECT ora.setting('module'), ora.setting('action') $$;
CREATE PROCEDURE dbms_application_info.read_client_info(INOUT client_info text) LANGUAGE sql
    AS $$ SELECT ora.setting('client_info') $$;

-- DBMS_LOCK.SLEEP
CREATE SCHEMA dbms_lock;
CREATE PROCEDURE dbms_lock.sleep(seconds numeric) LANGUAGE sql AS $$ SELECT pg_catalog.pg_sleep(CAST(seconds AS double precision)) $$;

-- DBMS_DEBUG_JDWP.CURRENT_SESSION_ID and CURRENT_SESSION_SERIAL: the
-- session's id and serial number, those its logon gave.
CREATE SCHEMA dbms_debug_jdwp;
CREATE FUNCTION dbms_debug_jdwp.current_session_id() RETURNS numeric LANGUAGE sql STABLE AS $$
    SELECT CAST(ora.setting('sid') AS numeric) $$;
CREATE FUNCTION dbms_debug_jdwp.current_session_serial() RETURNS numeric LANGUAGE sql STABLE AS $$
    SELECT ora.session_serial(CAST(ora.setting('sid') AS integer)) $$;

-- The packages there are (schemas of their own, as the built-in ones above
-- and orafce's) and the synonyms made with CREATE SYNONYM: what describe
-- and the dictionary views find.
CREATE TABLE ora.packages (name text PRIMARY KEY, owner text NOT NULL DEFAULT 'SYS');
INSERT INTO ora.packages (name)
    SELECT upper(nspname) FROM pg_namespace
    WHERE nspname IN ('dbms_lob', 'dbms_session', 'dbms_application_info', 'dbms_lock', 'utl_raw', 'dbms_output',
                      'dbms_pipe', 'dbms_alert', 'dbms_utility', 'dbms_random', 'dbms_assert', 'utl_file', 'dbms_sql',
                      'dbms_debug_jdwp');
CREATE TABLE ora.synonyms (owner text NOT NULL, name text NOT NULL, target_owner text NOT NULL, target_name text NOT NULL,
                           PRIMARY KEY (owner, name));

-- Stored packages: the text of each package header (its body is translated
-- with it) and the package's variables and constants. A variable's value is
-- a setting of the session ("V" and the text, "N" for a null; unset: its
-- default).
CREATE TABLE ora.package_sources (name text PRIMARY KEY, owner text NOT NULL, header text NOT NULL);
-- The compilation errors of stored units made with errors (USER_ERRORS).
CREATE TABLE ora.unit_errors (owner text NOT NULL, name text NOT NULL, type text NOT NULL, sequence integer NOT NULL,
                              line integer NOT NULL, position integer NOT NULL, text text NOT NULL, attribute text NOT NULL,
                              message_number integer NOT NULL, PRIMARY KEY (owner, name, type, sequence));
CREATE TABLE ora.package_vars (package text NOT NULL, name text NOT NULL, type text NOT NULL, dflt text,
                               PRIMARY KEY (package, name));
CREATE FUNCTION ora.pkgvar_get(key text, dflt text) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN s IS NULL OR s = '' THEN dflt WHEN s = 'N' THEN NULL ELSE substr(s, 2) END
    FROM (SELECT current_setting('ora_pkg.' || key, true) AS s) v $$;
CREATE FUNCTION ora.pkgvar_set(key text, val text) RETURNS void LANGUAGE sql VOLATILE AS $$
    SELECT set_config('ora_pkg.' || key, CASE WHEN val IS NULL THEN 'N' ELSE 'V' || val END, false) $$;

-- RAISE_APPLICATION_ERROR(-20000 .. -20999, text [, keep])
CREATE PROCEDURE ora.raise_application_error(num numeric, msg text, keeperrorstack boolean DEFAULT false)
    LANGUAGE plpgsql AS $$
BEGIN
    IF num > -20000 OR num < -20999 THEN
        RAISE EXCEPTION USING ERRCODE = ora.state_of(21000),
            MESSAGE = 'ORA-21000: error number argument to raise_application_error of ' || num || ' is out of range';
    END IF;
    RAISE EXCEPTION USING ERRCODE = ora.state_of(CAST(num AS integer)),
        MESSAGE = 'ORA-' || lpad(CAST(abs(CAST(num AS integer)) AS text), 5, '0') || ': ' || coalesce(msg, '');
END $$;

-- DBMS_SQL.RETURN_RESULT: the cursor goes to the client as an implicit
-- result of the call (the server reads the names the call left).
CREATE PROCEDURE dbms_sql.return_result(rc refcursor, to_client boolean DEFAULT true) LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('ora.implicit_results',
                       coalesce(current_setting('ora.implicit_results', true), '') || CAST(rc AS text) || chr(1), false);
END $$;

-- DBMS_TRANSACTION.LOCAL_TRANSACTION_ID: the transaction's id, made when asked
CREATE SCHEMA dbms_transaction;
CREATE FUNCTION dbms_transaction.local_transaction_id(create_transaction boolean DEFAULT false) RETURNS text
    LANGUAGE sql VOLATILE AS $$ SELECT ora.local_transaction_id(create_transaction) $$;
CREATE PROCEDURE dbms_transaction.read_only() LANGUAGE sql AS $$ SET TRANSACTION READ ONLY $$;
CREATE PROCEDURE dbms_transaction.read_write() LANGUAGE sql AS $$ SET TRANSACTION READ WRITE $$;
INSERT INTO ora.packages (name) VALUES ('DBMS_TRANSACTION');

-- DBMS_PIPE as Oracle has it: a NUMBER time-out, DATE items, Oracle's item
-- codes from NEXT_ITEM_TYPE (6 NUMBER, 9 VARCHAR2, 12 DATE, 23 RAW) and
-- UNPACK_MESSAGE as one procedure whose OUT argument's type picks the item.
-- A DATE travels as orafce's time stamp with time zone.
CREATE FUNCTION dbms_pipe.receive_message(pipename text, timeout numeric) RETURNS integer LANGUAGE sql VOLATILE
    AS $$ SELECT dbms_pipe.receive_message(pipename, CAST(round(timeout) AS integer)) $$;
CREATE FUNCTION dbms_pipe.pack_message(item ora.date) RETURNS void LANGUAGE sql VOLATILE
    AS $$ SELECT dbms_pipe.pack_message(CAST(CAST(item AS timestamp) AS timestamptz)) $$;
ALTER FUNCTION dbms_pipe.next_item_type() RENAME TO orafce_next_item_type;
CREATE FUNCTION dbms_pipe.next_item_type() RETURNS integer LANGUAGE sql VOLATILE
    AS $$ SELECT CASE t WHEN 9 THEN 6 WHEN 11 THEN 9 WHEN 12 THEN 12 WHEN 13 THEN 12 ELSE t END
          FROM (SELECT dbms_pipe.orafce_next_item_type() AS t) i $$;
CREATE PROCEDURE dbms_pipe.unpack_message(INOUT item anyelement) LANGUAGE plpgsql AS $$
BEGIN
    CASE dbms_pipe.orafce_next_item_type()
    WHEN 9 THEN item := dbms_pipe.unpack_message_number();
    WHEN 11 THEN item := dbms_pipe.unpack_message_text();
    WHEN 12 THEN item := dbms_pipe.unpack_message_date();
    WHEN 13 THEN item := CAST(dbms_pipe.unpack_message_timestamp() AS timestamp);
    WHEN 23 THEN item := dbms_pipe.unpack_message_bytea();
    ELSE RAISE EXCEPTION USING ERRCODE = ora.state_of(6556),
        MESSAGE = 'ORA-06556: the pipe is empty, cannot fulfill the unpack_message request';
    END CASE;
END $$;

-- CURSOR(subquery) of a select list: a cursor over the subquery's text, in
-- which the outer row's values stand as literals of their types.
CREATE FUNCTION ora.nested_cursor(q text) RETURNS refcursor LANGUAGE plpgsql AS $$
DECLARE c refcursor;
BEGIN
    OPEN c FOR EXECUTE q;
    RETURN c;
END $$;
CREATE FUNCTION ora.lit(v anyelement) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT 'CAST(' || coalesce(quote_literal(v), 'NULL') || ' AS ' || CAST(pg_typeof(v) AS text) || ')' $$;

-- A value PL/SQL passes to a NUMBER parameter: text that is no number is
-- PL/SQL's conversion error.
CREATE FUNCTION ora.plsql_number(v anyelement) RETURNS numeric LANGUAGE plpgsql STABLE AS $$
BEGIN
    RETURN CAST(v AS numeric);
EXCEPTION
    WHEN invalid_text_representation THEN
        PERFORM ora.raise(6502, 'PL/SQL: numeric or value error: character to number conversion error');
        RETURN NULL;
    WHEN cannot_coerce THEN
        PERFORM ora.raise(6550, 'line 1, column 7:' || chr(10) || 'PLS-00306: wrong number or types of arguments in call');
        RETURN NULL;
END $$;
