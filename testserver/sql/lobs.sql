-- CLOB, NCLOB, BLOB and BFILE. CLOB and BLOB are types of their own (so
-- that describe tells them from VARCHAR2 and RAW, also for expressions)
-- with text's and bytea's storage; NCLOB is a CLOB domain (describe finds
-- it on the table's column). A BFILE holds "DIRECTORY/file".
CREATE TYPE ora.clob;
CREATE FUNCTION ora.clob_in(cstring) RETURNS ora.clob LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textin';
CREATE FUNCTION ora.clob_out(ora.clob) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textout';
CREATE FUNCTION ora.clob_recv(internal) RETURNS ora.clob LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textrecv';
CREATE FUNCTION ora.clob_send(ora.clob) RETURNS bytea LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textsend';
CREATE TYPE ora.clob (INPUT = ora.clob_in, OUTPUT = ora.clob_out, RECEIVE = ora.clob_recv, SEND = ora.clob_send,
                      LIKE = text, CATEGORY = 'S', COLLATABLE = true);
CREATE CAST (ora.clob AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS ora.clob) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE CAST (varchar AS ora.clob) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE CAST (bpchar AS ora.clob) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE CAST (ora.clob AS varchar) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE DOMAIN ora.nclob AS ora.clob;

CREATE TYPE ora.blob;
CREATE FUNCTION ora.blob_in(cstring) RETURNS ora.blob LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'byteain';
CREATE FUNCTION ora.blob_out(ora.blob) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'byteaout';
CREATE FUNCTION ora.blob_recv(internal) RETURNS ora.blob LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'bytearecv';
CREATE FUNCTION ora.blob_send(ora.blob) RETURNS bytea LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'byteasend';
CREATE TYPE ora.blob (INPUT = ora.blob_in, OUTPUT = ora.blob_out, RECEIVE = ora.blob_recv, SEND = ora.blob_send,
                      LIKE = bytea, CATEGORY = 'U');
CREATE CAST (ora.blob AS bytea) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (bytea AS ora.blob) WITHOUT FUNCTION AS ASSIGNMENT;

CREATE TYPE ora.bfile;
CREATE FUNCTION ora.bfile_in(cstring) RETURNS ora.bfile LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textin';
CREATE FUNCTION ora.bfile_out(ora.bfile) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE AS 'textout';
CREATE FUNCTION ora.bfile_recv(internal) RETURNS ora.bfile LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textrecv';
CREATE FUNCTION ora.bfile_send(ora.bfile) RETURNS bytea LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'textsend';
CREATE TYPE ora.bfile (INPUT = ora.bfile_in, OUTPUT = ora.bfile_out, RECEIVE = ora.bfile_recv, SEND = ora.bfile_send,
                       LIKE = text, CATEGORY = 'U');
CREATE CAST (ora.bfile AS text) WITHOUT FUNCTION;
CREATE CAST (text AS ora.bfile) WITHOUT FUNCTION AS ASSIGNMENT;

CREATE FUNCTION ora.to_clob(t text) RETURNS ora.clob LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(t AS ora.clob) $$;
CREATE FUNCTION ora.to_clob(n numeric) RETURNS ora.clob LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(ora.str(n) AS ora.clob) $$;
CREATE FUNCTION ora.to_nclob(t text) RETURNS ora.nclob LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(t AS ora.clob) $$;
CREATE FUNCTION ora.to_blob(b bytea) RETURNS ora.blob LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST(b AS ora.blob) $$;
CREATE FUNCTION ora.empty_clob() RETURNS ora.clob LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST('' AS ora.clob) $$;
CREATE FUNCTION ora.empty_blob() RETURNS ora.blob LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT CAST('' AS ora.blob) $$;
CREATE FUNCTION ora.length(c ora.clob) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT length(CAST(c AS text)) $$;
CREATE FUNCTION ora.length(b ora.blob) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT length(CAST(b AS bytea)) $$;

-- Directory objects: a name for a folder of the server's machine.
CREATE TABLE ora.directories (name text PRIMARY KEY, path text NOT NULL, owner text NOT NULL DEFAULT 'SYS');
CREATE FUNCTION ora.bfilename(dir text, file text) RETURNS ora.bfile LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(dir || '/' || file AS ora.bfile) $$;
-- The file a BFILE names (ORA-22285 for an unknown directory).
CREATE FUNCTION ora.bfile_path(f ora.bfile) RETURNS text LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
    d text := split_part(CAST(f AS text), '/', 1);
    n text := substr(CAST(f AS text), length(d) + 2);
    p text;
BEGIN
    IF f IS NULL THEN RETURN NULL; END IF;
    SELECT path INTO p FROM ora.directories WHERE name = d;
    IF p IS NULL OR n = '' OR n LIKE '%/%' THEN
        PERFORM ora.raise(22285, 'non-existent directory or file for FILEOPEN operation');
    END IF;
    RETURN rtrim(p, '/') || '/' || n;
END $$;
CREATE FUNCTION ora.bfile_data(f ora.bfile) RETURNS bytea LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
    p text := ora.bfile_path(f);
BEGIN
    IF p IS NULL THEN RETURN NULL; END IF;
    IF pg_stat_file(p, true) IS NULL THEN
        PERFORM ora.raise(22288, 'file or LOB operation FILEOPEN failed' || chr(10) || 'No such file or directory');
    END IF;
    RETURN pg_read_binary_file(p);
END $$;

-- DBMS_LOB over LOB values: a LOB parameter IN OUT comes back changed (the
-- server writes it to the LOB the client's locator names).
CREATE SCHEMA dbms_lob;
CREATE FUNCTION dbms_lob.lobmaxsize() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(18446744073709551615 AS numeric) $$;
CREATE FUNCTION dbms_lob.call() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(12 AS numeric) $$;
CREATE FUNCTION dbms_lob.session() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(10 AS numeric) $$;
CREATE FUNCTION dbms_lob.lob_readonly() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(0 AS numeric) $$;
CREATE FUNCTION dbms_lob.lob_readwrite() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(1 AS numeric) $$;
CREATE FUNCTION dbms_lob.file_readonly() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(0 AS numeric) $$;
CREATE FUNCTION dbms_lob.default_csid() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(0 AS numeric) $$;
CREATE FUNCTION dbms_lob.default_lang_ctx() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(0 AS numeric) $$;
CREATE FUNCTION dbms_lob.warn_inconvertible_char() RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(1 AS numeric) $$;

CREATE FUNCTION dbms_lob.instr(l ora.clob, pattern text, "offset" numeric DEFAULT 1, nth numeric DEFAULT 1) RETURNS numeric
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT coalesce(ora.instr(CAST(l AS text), pattern, "offset", nth), 0) $$;
CREATE FUNCTION dbms_lob.instr(l ora.blob, pattern bytea, "offset" numeric DEFAULT 1, nth numeric DEFAULT 1) RETURNS numeric
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    b bytea := CAST(l AS bytea);
    at integer := CAST("offset" AS integer);
    seen integer := 0;
    k integer;
BEGIN
    IF b IS NULL OR pattern IS NULL THEN RETURN NULL; END IF;
    LOOP
        k := position(pattern IN pg_catalog.substr(b, at));
        IF k = 0 THEN RETURN 0; END IF;
        seen := seen + 1;
        IF seen >= nth THEN RETURN at + k - 1; END IF;
        at := at + k;
    END LOOP;
END $$;

-- The DBMS_LOB calls CLOB and BLOB share, written once and made for each:
-- in the text below %1$s is the LOB type, %2$s the type it is stored as,
-- %3$L what fills a gap (a blank or a zero byte) and %4$s how its values
-- are ordered.
DO $each$
DECLARE
    k record;
BEGIN
    FOR k IN SELECT * FROM (VALUES ('ora.clob', 'text', ' ', ' COLLATE "C"'),
                                   ('ora.blob', 'bytea', '\000', '')) AS v(lob, raw, fill, ord) LOOP
        EXECUTE format($sql$
-- a piece of a text or bytes replaced from a position (gaps filled as
-- Oracle fills what is written past the end)
CREATE FUNCTION ora.lob_write(l %2$s, pos integer, piece %2$s) RETURNS %2$s LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT pg_catalog.substr(v, 1, pos - 1) || piece || pg_catalog.substr(v, pos + pg_catalog.length(piece))
      FROM (SELECT CASE WHEN pg_catalog.length(coalesce(l, '')) < pos - 1
                        THEN coalesce(l, '') || CAST(pg_catalog.repeat(%3$L, pos - 1 - pg_catalog.length(coalesce(l, ''))) AS %2$s)
                        ELSE coalesce(l, '') END AS v) s $$;

CREATE FUNCTION dbms_lob.getlength(l %1$s) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CAST(pg_catalog.length(CAST(l AS %2$s)) AS numeric) $$;
CREATE FUNCTION dbms_lob.getchunksize(l %1$s) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(8132 AS numeric) $$;
CREATE FUNCTION dbms_lob.substr(l %1$s, amount numeric DEFAULT 32767, "offset" numeric DEFAULT 1) RETURNS %2$s
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN amount < 1 OR "offset" < 1 THEN NULL
                      ELSE nullif(pg_catalog.substr(CAST(l AS %2$s), CAST("offset" AS integer), CAST(amount AS integer)), '') END $$;
CREATE FUNCTION dbms_lob.compare(a %1$s, b %1$s, amount numeric DEFAULT 18446744073709551615,
                                 offset_1 numeric DEFAULT 1, offset_2 numeric DEFAULT 1) RETURNS numeric
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CAST(CASE WHEN x = y THEN 0 WHEN x%4$s < y%4$s THEN -1 ELSE 1 END AS numeric)
      FROM (SELECT pg_catalog.substr(CAST(a AS %2$s), CAST(offset_1 AS integer), CAST(least(amount, 2147483647) AS integer)) AS x,
                   pg_catalog.substr(CAST(b AS %2$s), CAST(offset_2 AS integer), CAST(least(amount, 2147483647) AS integer)) AS y) v $$;
CREATE FUNCTION dbms_lob.istemporary(l %1$s) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(0 AS numeric) $$;
CREATE FUNCTION dbms_lob.isopen(l %1$s) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CAST(0 AS numeric) $$;

CREATE PROCEDURE dbms_lob.read(l %1$s, INOUT amount numeric, "offset" numeric, INOUT buffer %2$s) LANGUAGE plpgsql AS $$
BEGIN
    IF amount < 1 OR amount > 32767 OR "offset" < 1 THEN
        PERFORM ora.raise(21560, 'argument ' || CASE WHEN "offset" < 1 THEN 3 ELSE 2 END || ' is null, invalid, or out of range');
    END IF;
    buffer := pg_catalog.substr(CAST(l AS %2$s), CAST("offset" AS integer), CAST(amount AS integer));
    IF buffer IS NULL OR pg_catalog.length(buffer) = 0 THEN
        amount := 0;
        buffer := NULL;
        PERFORM ora.raise(1403, 'no data found');
    END IF;
    amount := pg_catalog.length(buffer);
END $$;
CREATE PROCEDURE dbms_lob.write(INOUT l %1$s, amount numeric, "offset" numeric, buffer %2$s) LANGUAGE plpgsql AS $$
BEGIN
    IF amount < 1 OR "offset" < 1 OR amount > pg_catalog.length(buffer) THEN
        PERFORM ora.raise(21560, 'argument ' || CASE WHEN "offset" < 1 THEN 3 ELSE 2 END || ' is null, invalid, or out of range');
    END IF;
    l := CAST(ora.lob_write(CAST(l AS %2$s), CAST("offset" AS integer),
                            pg_catalog.substr(buffer, 1, CAST(amount AS integer))) AS %1$s);
END $$;
CREATE PROCEDURE dbms_lob.writeappend(INOUT l %1$s, amount numeric, buffer %2$s) LANGUAGE plpgsql AS $$
BEGIN
    IF amount < 1 OR amount > pg_catalog.length(buffer) THEN
        PERFORM ora.raise(21560, 'argument 2 is null, invalid, or out of range');
    END IF;
    l := CAST(coalesce(CAST(l AS %2$s), '') || pg_catalog.substr(buffer, 1, CAST(amount AS integer)) AS %1$s);
END $$;
CREATE PROCEDURE dbms_lob.append(INOUT dest_lob %1$s, src_lob %1$s) LANGUAGE plpgsql AS $$
BEGIN
    dest_lob := CAST(coalesce(CAST(dest_lob AS %2$s), '') || coalesce(CAST(src_lob AS %2$s), '') AS %1$s);
END $$;
CREATE PROCEDURE dbms_lob.trim(INOUT lob_loc %1$s, newlen numeric) LANGUAGE plpgsql AS $$
BEGIN
    IF newlen < 0 THEN PERFORM ora.raise(21560, 'argument 2 is null, invalid, or out of range'); END IF;
    lob_loc := CAST(pg_catalog.substr(coalesce(CAST(lob_loc AS %2$s), ''), 1, CAST(newlen AS integer)) AS %1$s);
END $$;
CREATE PROCEDURE dbms_lob.erase(INOUT lob_loc %1$s, INOUT amount numeric, "offset" numeric DEFAULT 1) LANGUAGE plpgsql AS $$
DECLARE
    v %2$s := coalesce(CAST(lob_loc AS %2$s), '');
    n integer := greatest(0, least(CAST(amount AS integer), pg_catalog.length(v) - CAST("offset" AS integer) + 1));
BEGIN
    lob_loc := CAST(ora.lob_write(v, CAST("offset" AS integer), CAST(pg_catalog.repeat(%3$L, n) AS %2$s)) AS %1$s);
    amount := n;
END $$;
CREATE PROCEDURE dbms_lob.copy(INOUT dest_lob %1$s, src_lob %1$s, amount numeric, dest_offset numeric DEFAULT 1,
                               src_offset numeric DEFAULT 1) LANGUAGE plpgsql AS $$
BEGIN
    dest_lob := CAST(ora.lob_write(CAST(dest_lob AS %2$s), CAST(dest_offset AS integer),
                                   pg_catalog.substr(CAST(src_lob AS %2$s), CAST(src_offset AS integer), CAST(amount AS integer))) AS %1$s);
END $$;
CREATE PROCEDURE dbms_lob.createtemporary(INOUT lob_loc %1$s, cache boolean, dur numeric DEFAULT 10) LANGUAGE plpgsql AS $$
BEGIN
    lob_loc := CAST('' AS %1$s);
END $$;
CREATE PROCEDURE dbms_lob.freetemporary(INOUT lob_loc %1$s) LANGUAGE plpgsql AS $$
BEGIN
    lob_loc := NULL;
END $$;
CREATE PROCEDURE dbms_lob.open(INOUT lob_loc %1$s, open_mode numeric) LANGUAGE plpgsql AS $$ BEGIN END $$;
CREATE PROCEDURE dbms_lob.close(INOUT lob_loc %1$s) LANGUAGE plpgsql AS $$ BEGIN END $$;
$sql$, k.lob, k.raw, k.fill, k.ord);
    END LOOP;
END $each$;

-- The BFILE forms: made after the CLOB and BLOB ones, as overloads are
-- numbered in the order they are made (and some use the BLOB forms).
CREATE FUNCTION dbms_lob.getlength(f ora.bfile) RETURNS numeric LANGUAGE sql STABLE PARALLEL SAFE
    AS $$ SELECT CAST(pg_catalog.octet_length(ora.bfile_data(f)) AS numeric) $$;
CREATE FUNCTION dbms_lob.substr(f ora.bfile, amount numeric DEFAULT 32767, "offset" numeric DEFAULT 1) RETURNS bytea
    LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT dbms_lob.substr(CAST(ora.bfile_data(f) AS ora.blob), amount, "offset") $$;
CREATE FUNCTION dbms_lob.isopen(f ora.bfile) RETURNS numeric LANGUAGE sql STABLE
    AS $$ SELECT CAST(CASE WHEN position('|' || CAST(f AS text) || '|' IN current_setting('ora.open_files', true)) > 0 THEN 1 ELSE 0 END AS numeric) $$;
CREATE PROCEDURE dbms_lob.read(f ora.bfile, INOUT amount numeric, "offset" numeric, INOUT buffer bytea) LANGUAGE plpgsql AS $$
DECLARE
    b ora.blob := CAST(ora.bfile_data(f) AS ora.blob);
BEGIN
    CALL dbms_lob.read(b, amount, "offset", buffer);
END $$;

-- files
CREATE FUNCTION dbms_lob.fileexists(f ora.bfile) RETURNS numeric LANGUAGE plpgsql STABLE AS $$
DECLARE
    p text := ora.bfile_path(f);
BEGIN
    RETURN CASE WHEN pg_stat_file(p, true) IS NULL THEN 0 ELSE 1 END;
END $$;
CREATE FUNCTION dbms_lob.fileisopen(f ora.bfile) RETURNS numeric LANGUAGE sql STABLE AS $$ SELECT dbms_lob.isopen(f) $$;
CREATE PROCEDURE dbms_lob.fileopen(f ora.bfile, open_mode numeric DEFAULT 0) LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.bfile_data(f);
    PERFORM set_config('ora.open_files', coalesce(current_setting('ora.open_files', true), '|') || CAST(f AS text) || '|', false);
END $$;
CREATE PROCEDURE dbms_lob.open(f ora.bfile, open_mode numeric DEFAULT 0) LANGUAGE plpgsql AS $$
BEGIN
    CALL dbms_lob.fileopen(f, open_mode);
END $$;
CREATE PROCEDURE dbms_lob.fileclose(f ora.bfile) LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('ora.open_files', replace(coalesce(current_setting('ora.open_files', true), '|'), '|' || CAST(f AS text) || '|', '|'), false);
END $$;
CREATE PROCEDURE dbms_lob.close(f ora.bfile) LANGUAGE plpgsql AS $$
BEGIN
    CALL dbms_lob.fileclose(f);
END $$;
CREATE PROCEDURE dbms_lob.filecloseall() LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('ora.open_files', '|', false);
END $$;
CREATE PROCEDURE dbms_lob.filegetname(f ora.bfile, INOUT dir_alias text, INOUT filename text) LANGUAGE plpgsql AS $$
BEGIN
    dir_alias := split_part(CAST(f AS text), '/', 1);
    filename := substr(CAST(f AS text), length(dir_alias) + 2);
END $$;
CREATE PROCEDURE dbms_lob.loadfromfile(INOUT dest_lob ora.blob, src_lob ora.bfile, amount numeric,
                                       dest_offset numeric DEFAULT 1, src_offset numeric DEFAULT 1) LANGUAGE plpgsql AS $$
BEGIN
    dest_lob := CAST(ora.lob_write(CAST(dest_lob AS bytea), CAST(dest_offset AS integer),
                                   pg_catalog.substr(ora.bfile_data(src_lob), CAST(src_offset AS integer),
                                                     CAST(least(amount, 2147483647) AS integer))) AS ora.blob);
END $$;
CREATE PROCEDURE dbms_lob.loadblobfromfile(INOUT dest_lob ora.blob, src_bfile ora.bfile, amount numeric,
                                           INOUT dest_offset numeric, INOUT src_offset numeric) LANGUAGE plpgsql AS $$
DECLARE
    piece bytea := pg_catalog.substr(ora.bfile_data(src_bfile), CAST(src_offset AS integer), CAST(least(amount, 2147483647) AS integer));
BEGIN
    dest_lob := CAST(ora.lob_write(CAST(dest_lob AS bytea), CAST(dest_offset AS integer), piece) AS ora.blob);
    dest_offset := dest_offset + pg_catalog.length(piece);
    src_offset := src_offset + pg_catalog.length(piece);
END $$;
CREATE PROCEDURE dbms_lob.loadclobfromfile(INOUT dest_lob ora.clob, src_bfile ora.bfile, amount numeric,
                                           INOUT dest_offset numeric, INOUT src_offset numeric, bfile_csid numeric,
                                           INOUT lang_context numeric, INOUT warning numeric) LANGUAGE plpgsql AS $$
DECLARE
    piece text := convert_from(pg_catalog.substr(ora.bfile_data(src_bfile), CAST(src_offset AS integer),
                                                 CAST(least(amount, 2147483647) AS integer)), 'UTF8');
BEGIN
    dest_lob := CAST(ora.lob_write(CAST(dest_lob AS text), CAST(dest_offset AS integer), piece) AS ora.clob);
    dest_offset := dest_offset + pg_catalog.length(piece);
    src_offset := src_offset + pg_catalog.octet_length(piece);
    warning := 0;
END $$;

-- A text written to a BLOB is read as hex digits, as Oracle turns a
-- VARCHAR2 into a RAW (a literal would otherwise be taken as its bytes).
CREATE PROCEDURE dbms_lob.write(INOUT l ora.blob, amount numeric, "offset" numeric, buffer text) LANGUAGE plpgsql AS $$
BEGIN
    CALL dbms_lob.write(l, amount, "offset", ora.hextoraw(buffer));
END $$;
CREATE PROCEDURE dbms_lob.writeappend(INOUT l ora.blob, amount numeric, buffer text) LANGUAGE plpgsql AS $$
BEGIN
    CALL dbms_lob.writeappend(l, amount, ora.hextoraw(buffer));
END $$;
