-- The data dictionary: ALL_ and USER_ views over PostgreSQL's catalog (so
-- that they stay true as objects are made and dropped), the users, the
-- session's connect information, DBMS_DESCRIBE and DIUTIL.
SET search_path = ora, oracle, pg_catalog, public;

-- The users (a schema each): made at their first logon.
CREATE TABLE ora.users (username text PRIMARY KEY, user_id serial, created timestamp NOT NULL DEFAULT localtimestamp(0));
INSERT INTO ora.users (username) VALUES ('SYS'), ('SYSTEM'), ('PUBLIC');
-- Who may open sessions of whom (ALTER USER client GRANT CONNECT THROUGH proxy)
CREATE TABLE ora.proxy_users (client text NOT NULL, proxy text NOT NULL, PRIMARY KEY (client, proxy));

-- Oracle's spelling of a PostgreSQL name: lower case is Oracle's upper case
CREATE FUNCTION ora.oname(n text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN n = lower(n) THEN upper(n) ELSE n END $$;

-- The schemas that hold Oracle's objects: users' and packages'
CREATE FUNCTION ora.user_schemas() RETURNS TABLE (nsp oid, owner text) LANGUAGE sql STABLE AS $$
    SELECT n.oid, u.username FROM pg_namespace n JOIN ora.users u ON n.nspname = lower(u.username)
    WHERE u.username NOT IN ('SYS', 'SYSTEM', 'PUBLIC') $$;

-- A column's Oracle type: name, length (bytes), precision, scale, length in
-- characters and their semantics
CREATE FUNCTION ora.col_type(t oid, tmod integer, OUT data_type text, OUT data_length numeric, OUT data_precision numeric,
                             OUT data_scale numeric, OUT char_length numeric, OUT char_used text)
    LANGUAGE plpgsql STABLE AS $$
DECLARE
    nsp text;
    tn text;
    parts text[];
BEGIN
    SELECT n.nspname, ty.typname INTO nsp, tn FROM pg_type ty JOIN pg_namespace n ON n.oid = ty.typnamespace WHERE ty.oid = t;
    char_length := 0;
    -- a column of an object type or collection: the type's name
    IF nsp NOT IN ('ora', 'pg_catalog') THEN
        SELECT ot.type_name INTO data_type FROM ora.object_types ot WHERE ot.pg_oid = t;
        IF FOUND THEN RETURN; END IF;
        -- a REF column: the type referred to (refs.sql)
        SELECT rt.type_name INTO data_type FROM ora.ref_types rt WHERE rt.pg_oid = t;
        IF FOUND THEN data_length := 36; RETURN; END IF;
    END IF;
    IF nsp = 'ora' THEN
        parts := string_to_array(tn, '_');
        CASE parts[1]
            WHEN 'varchar2', 'char' THEN
                data_type := upper(parts[1]);
                char_length := CAST(parts[2] AS numeric);
                char_used := CASE WHEN parts[3] = 'c' THEN 'C' ELSE 'B' END;
                data_length := CASE WHEN char_used = 'C' THEN least(char_length * 4, 32767) ELSE char_length END;
            WHEN 'nvarchar2', 'nchar' THEN
                data_type := upper(parts[1]);
                char_length := CAST(parts[2] AS numeric);
                char_used := 'C';
                data_length := char_length * 2;
            WHEN 'raw' THEN data_type := 'RAW'; data_length := CAST(parts[2] AS numeric);
            WHEN 'integer' THEN data_type := 'NUMBER'; data_length := 22; data_scale := 0;
            WHEN 'float' THEN data_type := 'FLOAT'; data_length := 22; data_precision := CAST(parts[2] AS numeric);
            WHEN 'timestamp' THEN
                data_type := 'TIMESTAMP(' || parts[2] || ')'; data_length := 11; data_scale := CAST(parts[2] AS numeric);
            WHEN 'timestampltz' THEN
                data_type := 'TIMESTAMP(' || parts[2] || ') WITH LOCAL TIME ZONE'; data_length := 11;
                data_scale := CAST(parts[2] AS numeric);
            WHEN 'timestamptz' THEN
                data_type := 'TIMESTAMP(' || parts[2] || ') WITH TIME ZONE'; data_length := 13; data_scale := CAST(parts[2] AS numeric);
            WHEN 'intervalym' THEN
                data_type := 'INTERVAL YEAR(' || parts[2] || ') TO MONTH'; data_length := 5;
                data_precision := CAST(parts[2] AS numeric); data_scale := 0;
            WHEN 'intervalds' THEN
                data_type := 'INTERVAL DAY(' || parts[2] || ') TO SECOND(' || parts[3] || ')'; data_length := 11;
                data_precision := CAST(parts[2] AS numeric); data_scale := CAST(parts[3] AS numeric);
            WHEN 'date' THEN data_type := 'DATE'; data_length := 7;
            WHEN 'rowid' THEN data_type := 'ROWID'; data_length := 10;
            WHEN 'clob' THEN data_type := 'CLOB'; data_length := 4000;
            WHEN 'nclob' THEN data_type := 'NCLOB'; data_length := 4000;
            WHEN 'blob' THEN data_type := 'BLOB'; data_length := 4000;
            WHEN 'bfile' THEN data_type := 'BFILE'; data_length := 530;
            WHEN 'long' THEN data_type := CASE WHEN parts[2] = 'raw' THEN 'LONG RAW' ELSE 'LONG' END; data_length := 0;
            ELSE data_type := upper(tn);
        END CASE;
        RETURN;
    END IF;
    CASE t
        WHEN CAST('numeric' AS regtype) THEN
            data_type := 'NUMBER'; data_length := 22;
            IF tmod >= 4 THEN
                data_precision := ((tmod - 4) >> 16) & 65535;
                data_scale := (((tmod - 4) & 2047) # 1024) - 1024;
            END IF;
        WHEN CAST('int2' AS regtype), CAST('int4' AS regtype), CAST('int8' AS regtype) THEN
            data_type := 'NUMBER'; data_length := 22; data_scale := 0;
        WHEN CAST('timestamp' AS regtype) THEN
            data_type := 'TIMESTAMP(' || CASE WHEN tmod >= 0 THEN tmod ELSE 6 END || ')'; data_length := 11;
            data_scale := CASE WHEN tmod >= 0 THEN tmod ELSE 6 END;
        WHEN CAST('timestamptz' AS regtype) THEN
            data_type := 'TIMESTAMP(' || CASE WHEN tmod >= 0 THEN tmod ELSE 6 END || ') WITH TIME ZONE'; data_length := 13;
            data_scale := CASE WHEN tmod >= 0 THEN tmod ELSE 6 END;
        WHEN CAST('ora.tstz' AS regtype) THEN
            data_type := 'TIMESTAMP(6) WITH TIME ZONE'; data_length := 13; data_scale := 6;
        WHEN CAST('float4' AS regtype) THEN data_type := 'BINARY_FLOAT'; data_length := 4;
        WHEN CAST('float8' AS regtype) THEN data_type := 'BINARY_DOUBLE'; data_length := 8;
        WHEN CAST('bytea' AS regtype) THEN data_type := 'RAW'; data_length := 2000;
        WHEN CAST('varchar' AS regtype) THEN
            data_type := 'VARCHAR2'; char_length := CASE WHEN tmod > 4 THEN tmod - 4 ELSE 4000 END; data_length := char_length;
            char_used := 'B';
        WHEN CAST('bpchar' AS regtype) THEN
            data_type := 'CHAR'; char_length := CASE WHEN tmod > 4 THEN tmod - 4 ELSE 1 END; data_length := char_length;
            char_used := 'B';
        WHEN CAST('interval' AS regtype) THEN data_type := 'INTERVAL DAY(2) TO SECOND(6)'; data_length := 11;
        WHEN CAST('bool' AS regtype) THEN data_type := 'BOOLEAN'; data_length := 1;
        ELSE data_type := 'VARCHAR2'; data_length := 4000; char_length := 4000; char_used := 'B';
    END CASE;
END $$;

-- A parameter's type as ALL_ARGUMENTS names it
CREATE FUNCTION ora.arg_type(t oid) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT CASE
        WHEN EXISTS (SELECT 1 FROM ora.object_types ot WHERE ot.pg_oid = t) THEN
            (SELECT CASE WHEN ot.typecode = 'OBJECT' THEN 'OBJECT' WHEN ot.typecode = 'OPAQUE' THEN 'OPAQUE/' || ot.type_name
                         WHEN ot.coll_kind = 'VARRAY' THEN 'VARRAY' ELSE 'TABLE' END
             FROM ora.object_types ot WHERE ot.pg_oid = t LIMIT 1)
        WHEN EXISTS (SELECT 1 FROM ora.ref_types rt WHERE rt.pg_oid = t) THEN 'REF'
        WHEN t = CAST('numeric' AS regtype) OR t = CAST('int8' AS regtype) THEN 'NUMBER'
        WHEN t = CAST('int4' AS regtype) OR t = CAST('int2' AS regtype) THEN 'BINARY_INTEGER'
        WHEN t = CAST('text' AS regtype) OR t = CAST('varchar' AS regtype) THEN 'VARCHAR2'
        WHEN t = CAST('bpchar' AS regtype) THEN 'CHAR'
        WHEN t = CAST('bool' AS regtype) THEN 'PL/SQL BOOLEAN'
        WHEN t = CAST('refcursor' AS regtype) THEN 'REF CURSOR'
        WHEN t = CAST('ora.date' AS regtype) THEN 'DATE'
        WHEN t = CAST('timestamp' AS regtype) THEN 'TIMESTAMP'
        WHEN t = CAST('timestamptz' AS regtype) THEN 'TIMESTAMP WITH TIME ZONE'
        WHEN t = CAST('ora.tstz' AS regtype) THEN 'TIMESTAMP WITH TIME ZONE'
        WHEN t = CAST('interval' AS regtype) THEN 'INTERVAL DAY TO SECOND'
        WHEN t = CAST('bytea' AS regtype) THEN 'RAW'
        WHEN t = CAST('ora.clob' AS regtype) THEN 'CLOB'
        WHEN t = CAST('ora.blob' AS regtype) THEN 'BLOB'
        WHEN t = CAST('ora.bfile' AS regtype) THEN 'BFILE'
        WHEN t = CAST('float8' AS regtype) THEN 'BINARY_DOUBLE'
        WHEN t = CAST('float4' AS regtype) THEN 'BINARY_FLOAT'
        WHEN EXISTS (SELECT 1 FROM pg_type WHERE oid = t AND typcategory = 'A') THEN 'PL/SQL TABLE'
        ELSE 'VARCHAR2' END $$;
-- The owner and name of an object-typed parameter's type (of the type a
-- REF points at), NULL for other types
CREATE FUNCTION ora.arg_type_owner(t oid) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT ot.owner FROM ora.object_types ot WHERE ot.pg_oid = t LIMIT 1),
                    (SELECT rt.owner FROM ora.ref_types rt WHERE rt.pg_oid = t)) $$;
CREATE FUNCTION ora.arg_type_name(t oid) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT ot.type_name FROM ora.object_types ot WHERE ot.pg_oid = t LIMIT 1),
                    (SELECT rt.type_name FROM ora.ref_types rt WHERE rt.pg_oid = t)) $$;

-- Every object: owner, name, type, id
CREATE FUNCTION ora.objects() RETURNS TABLE (owner text, object_name text, object_type text, object_id numeric)
    LANGUAGE sql STABLE AS $$
    SELECT u.owner, ora.oname(c.relname),
           CASE WHEN c.relkind = 'v' AND EXISTS (SELECT 1 FROM ora.object_tables ot
                                                 WHERE ot.owner = u.owner AND ot.table_name = ora.oname(c.relname))
                THEN 'TABLE'  -- an object table's view (refs.sql)
                ELSE CASE c.relkind WHEN 'r' THEN 'TABLE' WHEN 'p' THEN 'TABLE' WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
                                    WHEN 'S' THEN 'SEQUENCE' WHEN 'i' THEN 'INDEX' ELSE 'TABLE' END END,
           CAST(CAST(c.oid AS bigint) AS numeric)
    FROM pg_class c JOIN ora.user_schemas() u ON u.nsp = c.relnamespace
    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'i')
      AND NOT EXISTS (SELECT 1 FROM ora.object_tables ot WHERE ot.base_oid = c.oid)
      AND NOT EXISTS (SELECT 1 FROM pg_index x JOIN ora.object_tables ot ON ot.base_oid = x.indrelid WHERE x.indexrelid = c.oid)
      AND NOT EXISTS (SELECT 1 FROM ora.synonyms s WHERE s.owner = u.owner AND s.name = ora.oname(c.relname))
    UNION ALL
    SELECT DISTINCT ON (u.owner, p.proname) u.owner, ora.oname(p.proname),
           CASE p.prokind WHEN 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END, CAST(CAST(p.oid AS bigint) AS numeric)
    FROM pg_proc p JOIN ora.user_schemas() u ON u.nsp = p.pronamespace
    WHERE p.prokind IN ('f', 'p')
      AND NOT EXISTS (SELECT 1 FROM pg_type ty JOIN ora.object_types ot ON ot.pg_oid = ty.oid
                      WHERE ty.typnamespace = p.pronamespace AND ty.typname = p.proname)
    UNION ALL
    SELECT ot.owner, ot.type_name, 'TYPE', CAST(CAST(ot.pg_oid AS bigint) AS numeric) FROM ora.object_types ot
    UNION ALL
    SELECT pk.owner, pk.name, 'PACKAGE', CAST(CAST(n.oid AS bigint) AS numeric)
    FROM ora.packages pk JOIN pg_namespace n ON n.nspname = lower(pk.name)
    UNION ALL
    SELECT pk.owner, pk.name, 'PACKAGE BODY', CAST(CAST(n.oid AS bigint) AS numeric)
    FROM ora.packages pk JOIN pg_namespace n ON n.nspname = lower(pk.name)
    WHERE pk.owner NOT IN ('SYS') AND EXISTS (SELECT 1 FROM pg_proc p WHERE p.pronamespace = n.oid)
    UNION ALL
    SELECT s.owner, s.name, 'SYNONYM', CAST(0 AS numeric) FROM ora.synonyms s $$;

CREATE VIEW sys.all_objects AS
    SELECT CAST(owner AS varchar(128)) AS owner, CAST(object_name AS varchar(128)) AS object_name,
           CAST(NULL AS varchar(128)) AS subobject_name, object_id, CAST(NULL AS numeric) AS data_object_id,
           CAST(object_type AS varchar(23)) AS object_type, CAST(ora.date_of(timestamp '2024-01-01') AS ora.date) AS created,
           ora.sysdate() AS last_ddl_time, CAST('2024-01-01:00:00:00' AS varchar(19)) AS "timestamp",
           CAST(CASE WHEN EXISTS (SELECT 1 FROM ora.unit_errors e WHERE e.owner = o.owner AND e.name = o.object_name
                                       AND e.type = o.object_type) THEN 'INVALID' ELSE 'VALID' END AS varchar(7)) AS status, CAST('N' AS varchar(1)) AS temporary, CAST('N' AS varchar(1)) AS generated,
           CAST('N' AS varchar(1)) AS secondary, CAST(1 AS numeric) AS namespace, CAST(NULL AS varchar(128)) AS edition_name
    FROM ora.objects() o;
CREATE VIEW sys.user_objects AS
    SELECT object_name, subobject_name, object_id, data_object_id, object_type, created, last_ddl_time, "timestamp", status,
           temporary, generated, secondary, namespace, edition_name
    FROM sys.all_objects WHERE owner = ora.user();
CREATE VIEW sys.all_tables AS
    SELECT owner, object_name AS table_name, CAST(NULL AS varchar(30)) AS tablespace_name, CAST('VALID' AS varchar(8)) AS status,
           CAST(NULL AS numeric) AS num_rows, CAST('N' AS varchar(1)) AS temporary, CAST('NO' AS varchar(3)) AS nested
    FROM sys.all_objects WHERE object_type = 'TABLE';
CREATE VIEW sys.user_tables AS SELECT table_name, tablespace_name, status, num_rows, temporary, nested FROM sys.all_tables
    WHERE owner = ora.user();
CREATE VIEW sys.all_views AS
    SELECT CAST(u.owner AS varchar(128)) AS owner, CAST(ora.oname(c.relname) AS varchar(128)) AS view_name,
           CAST(length(pg_get_viewdef(c.oid)) AS numeric) AS text_length, CAST(pg_get_viewdef(c.oid) AS text) AS text
    FROM pg_class c JOIN ora.user_schemas() u ON u.nsp = c.relnamespace WHERE c.relkind IN ('v', 'm')
      AND NOT EXISTS (SELECT 1 FROM ora.object_tables ot WHERE ot.owner = u.owner AND ot.table_name = ora.oname(c.relname));
CREATE VIEW sys.user_views AS SELECT view_name, text_length, text FROM sys.all_views WHERE owner = ora.user();

-- Columns made INVISIBLE, and columns made VISIBLE again: those come last
-- in the table's column order (place is their key there; a column's number
-- is the key of the others). SELECT *, INSERT without a column list and the
-- describe of a table leave the invisible ones out. Rows of dropped tables
-- and columns go with them.
CREATE TABLE ora.column_visibility (
    relid oid NOT NULL,
    attnum smallint NOT NULL,
    invisible boolean NOT NULL,
    place numeric,
    PRIMARY KEY (relid, attnum));

CREATE FUNCTION ora.forget_dropped_columns() RETURNS event_trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM ora.column_visibility v USING pg_event_trigger_dropped_objects() d
    WHERE d.classid = CAST('pg_class' AS regclass) AND d.objid = v.relid AND d.objsubid IN (0, v.attnum);
END $$;
CREATE EVENT TRIGGER ora_forget_dropped_columns ON sql_drop EXECUTE FUNCTION ora.forget_dropped_columns();

-- ALTER TABLE ... MODIFY column [IN]VISIBLE (and INVISIBLE in a column's
-- definition): p_table as PostgreSQL names it, p_column as written.
CREATE FUNCTION ora.set_column_visibility(p_table text, p_column text, p_invisible boolean) RETURNS void
    LANGUAGE plpgsql AS $$
DECLARE
    rel oid := CAST(p_table AS regclass);
    col smallint;
    was boolean;
BEGIN
    SELECT a.attnum INTO col FROM pg_attribute a
    WHERE a.attrelid = rel AND a.attname = (parse_ident(p_column))[1] AND a.attnum > 0 AND NOT a.attisdropped;
    IF col IS NULL THEN PERFORM ora.raise(904, '"' || ora.oname((parse_ident(p_column))[1]) || '": invalid identifier'); END IF;
    SELECT invisible INTO was FROM ora.column_visibility WHERE relid = rel AND attnum = col;
    IF p_invisible THEN
        INSERT INTO ora.column_visibility VALUES (rel, col, true, NULL)
            ON CONFLICT (relid, attnum) DO UPDATE SET invisible = true, place = NULL;
        IF NOT EXISTS (SELECT 1 FROM pg_attribute a
                       LEFT JOIN ora.column_visibility v ON v.relid = a.attrelid AND v.attnum = a.attnum
                       WHERE a.attrelid = rel AND a.attnum > 0 AND NOT a.attisdropped AND NOT coalesce(v.invisible, false)) THEN
            PERFORM ora.raise(54039, 'table must have at least one column that is not invisible');
        END IF;
    ELSIF was THEN
        -- (visible again: after the columns there are now)
        UPDATE ora.column_visibility SET invisible = false,
            place = greatest((SELECT max(a.attnum) FROM pg_attribute a WHERE a.attrelid = rel),
                             (SELECT max(v.place) FROM ora.column_visibility v WHERE v.relid = rel)) + 0.000001
        WHERE relid = rel AND attnum = col;
    END IF;
END $$;

-- A visible column's COLUMN_ID in a table with columns made invisible or
-- visible again: its place among the visible ones by their key.
CREATE FUNCTION ora.visible_column_id(rel oid, key numeric) RETURNS numeric LANGUAGE sql STABLE AS $$
    SELECT CAST(count(*) AS numeric) FROM pg_attribute a
    LEFT JOIN ora.column_visibility v ON v.relid = a.attrelid AND v.attnum = a.attnum
    WHERE a.attrelid = rel AND a.attnum > 0 AND NOT a.attisdropped AND NOT coalesce(v.invisible, false)
      AND coalesce(v.place, a.attnum) <= key $$;

-- The columns with what ALL_TAB_COLS adds (an invisible column is hidden
-- and has no COLUMN_ID; none is virtual or an identity)
CREATE VIEW ora.tab_cols AS
    SELECT CAST(u.owner AS varchar(128)) AS owner, CAST(ora.oname(c.relname) AS varchar(128)) AS table_name,
           CAST(ora.oname(a.attname) AS varchar(128)) AS column_name, CAST(t.data_type AS varchar(128)) AS data_type,
           CAST(CASE WHEN EXISTS (SELECT 1 FROM ora.ref_types rt WHERE rt.pg_oid = a.atttypid) THEN 'REF' END AS varchar(3))
               AS data_type_mod,
           CAST(coalesce((SELECT ot.owner FROM ora.object_types ot WHERE ot.pg_oid = a.atttypid),
                         (SELECT rt.owner FROM ora.ref_types rt WHERE rt.pg_oid = a.atttypid)) AS varchar(128)) AS data_type_owner,
           t.data_length, t.data_precision, t.data_scale,
           CAST(CASE WHEN a.attnotnull THEN 'N' ELSE 'Y' END AS varchar(1)) AS nullable,
           CASE WHEN v.invisible THEN NULL
                WHEN EXISTS (SELECT 1 FROM ora.column_visibility w WHERE w.relid = c.oid)
                    THEN ora.visible_column_id(c.oid, coalesce(v.place, a.attnum))
                ELSE CAST(a.attnum AS numeric) END AS column_id,
           CAST(length(pg_get_expr(d.adbin, d.adrelid)) AS numeric) AS default_length,
           CAST(pg_get_expr(d.adbin, d.adrelid) AS text) AS data_default,
           t.char_length, CAST(t.char_used AS varchar(1)) AS char_used, CAST(t.char_length AS numeric) AS char_col_decl_length,
           CAST(CASE WHEN t.char_used IS NOT NULL THEN 'CHAR_CS' END AS varchar(44)) AS character_set_name,
           CAST(CASE WHEN v.invisible THEN 'YES' ELSE 'NO' END AS varchar(3)) AS hidden_column,
           CAST('NO' AS varchar(3)) AS virtual_column, CAST('YES' AS varchar(3)) AS user_generated,
           CAST('NO' AS varchar(3)) AS identity_column, CAST(a.attnum AS numeric) AS segment_column_id,
           CAST(a.attnum AS numeric) AS internal_column_id
    FROM pg_class c JOIN ora.user_schemas() u ON u.nsp = c.relnamespace
    JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
    LEFT JOIN ora.column_visibility v ON v.relid = c.oid AND v.attnum = a.attnum
    CROSS JOIN LATERAL ora.col_type(a.atttypid, a.atttypmod) t
    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')
      AND NOT EXISTS (SELECT 1 FROM ora.object_tables ot WHERE ot.base_oid = c.oid);
CREATE VIEW sys.all_tab_columns AS
    SELECT owner, table_name, column_name, data_type, data_type_mod, data_type_owner, data_length, data_precision, data_scale,
           nullable, column_id, default_length, data_default, char_length, char_used, char_col_decl_length, character_set_name
    FROM ora.tab_cols;
CREATE VIEW sys.user_tab_columns AS
    SELECT table_name, column_name, data_type, data_type_mod, data_type_owner, data_length, data_precision, data_scale,
           nullable, column_id, default_length, data_default, char_length, char_used, char_col_decl_length, character_set_name
    FROM sys.all_tab_columns WHERE owner = ora.user();
CREATE VIEW sys.all_tab_cols AS SELECT * FROM ora.tab_cols;
CREATE VIEW sys.user_tab_cols AS
    SELECT table_name, column_name, data_type, data_type_mod, data_type_owner, data_length, data_precision, data_scale,
           nullable, column_id, default_length, data_default, char_length, char_used, char_col_decl_length,
           character_set_name, hidden_column, virtual_column, user_generated, identity_column, segment_column_id,
           internal_column_id
    FROM sys.all_tab_cols WHERE owner = ora.user();

-- object types (ora.object_types, objects.sql): those of the user, SYS's
-- and those granted to the user or PUBLIC (grants.sql)
CREATE VIEW sys.all_types AS
    SELECT CAST(t.owner AS varchar(128)) AS owner, CAST(t.type_name AS varchar(128)) AS type_name, t.type_oid,
           CAST(CASE WHEN t.typecode = 'OPAQUE' THEN 'OBJECT' ELSE t.typecode END AS varchar(128)) AS typecode,
           CAST((SELECT count(*) FROM ora.object_type_attrs a WHERE a.owner = t.owner AND a.type_name = t.type_name) AS numeric)
               AS attributes,
           CAST(0 AS numeric) AS methods, CAST(CASE WHEN t.owner = 'SYS' THEN 'YES' ELSE 'NO' END AS varchar(3)) AS predefined,
           CAST('NO' AS varchar(3)) AS incomplete, CAST(CASE WHEN t.final THEN 'YES' ELSE 'NO' END AS varchar(3)) AS final,
           CAST(CASE WHEN t.instantiable THEN 'YES' ELSE 'NO' END AS varchar(3)) AS instantiable,
           CAST(t.supertype_owner AS varchar(128)) AS supertype_owner, CAST(t.supertype_name AS varchar(128)) AS supertype_name,
           CAST((SELECT count(*) FROM ora.object_type_attrs a WHERE a.owner = t.owner AND a.type_name = t.type_name
                                                               AND NOT a.inherited) AS numeric) AS local_attributes,
           CAST(0 AS numeric) AS local_methods, CAST(NULL AS bytea) AS typeid
    FROM ora.object_types t WHERE ora.type_visible(t.owner, t.type_name);
CREATE VIEW sys.user_types AS SELECT type_name, type_oid, typecode, attributes, methods, predefined, incomplete, final,
           instantiable, supertype_owner, supertype_name, local_attributes, local_methods, typeid
    FROM sys.all_types WHERE owner = ora.user();
CREATE VIEW sys.dba_types AS SELECT * FROM sys.all_types;
-- a built-in type's character set and modifier columns
CREATE FUNCTION ora.charset_name(form integer) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE form WHEN 1 THEN 'CHAR_CS' WHEN 2 THEN 'NCHAR_CS' END $$;
CREATE VIEW sys.all_type_attrs AS
    SELECT CAST(a.owner AS varchar(128)) AS owner, CAST(a.type_name AS varchar(128)) AS type_name,
           CAST(a.attr_name AS varchar(128)) AS attr_name, CAST(a.attr_type_mod AS varchar(7)) AS attr_type_mod,
           CAST(a.attr_type_owner AS varchar(128)) AS attr_type_owner, CAST(a.attr_type_name AS varchar(128)) AS attr_type_name,
           CAST(a.length AS numeric) AS length, CAST(a.precision AS numeric) AS precision, CAST(a.scale AS numeric) AS scale,
           CAST(ora.charset_name(a.charset_form) AS varchar(44)) AS character_set_name, CAST(a.attr_no AS numeric) AS attr_no,
           CAST(CASE WHEN a.inherited THEN 'YES' ELSE 'NO' END AS varchar(3)) AS inherited,
           CAST(a.char_used AS varchar(1)) AS char_used
    FROM ora.object_type_attrs a WHERE ora.type_visible(a.owner, a.type_name);
CREATE VIEW sys.user_type_attrs AS SELECT type_name, attr_name, attr_type_mod, attr_type_owner, attr_type_name, length,
           precision, scale, character_set_name, attr_no, inherited, char_used
    FROM sys.all_type_attrs WHERE owner = ora.user();
CREATE VIEW sys.dba_type_attrs AS SELECT * FROM sys.all_type_attrs;
CREATE VIEW sys.all_coll_types AS
    SELECT CAST(t.owner AS varchar(128)) AS owner, CAST(t.type_name AS varchar(128)) AS type_name,
           CAST(CASE t.coll_kind WHEN 'VARRAY' THEN 'VARYING ARRAY' ELSE 'TABLE' END AS varchar(128)) AS coll_type,
           CAST(t.upper_bound AS numeric) AS upper_bound, CAST(t.elem_type_mod AS varchar(7)) AS elem_type_mod,
           CAST(t.elem_type_owner AS varchar(128)) AS elem_type_owner, CAST(t.elem_type_name AS varchar(128)) AS elem_type_name,
           CAST(t.elem_length AS numeric) AS length, CAST(t.elem_precision AS numeric) AS precision,
           CAST(t.elem_scale AS numeric) AS scale, CAST(ora.charset_name(t.elem_charset_form) AS varchar(44)) AS character_set_name,
           CAST('YES' AS varchar(7)) AS elem_storage, CAST('YES' AS varchar(3)) AS nulls_stored,
           CAST(t.elem_char_used AS varchar(1)) AS char_used
    FROM ora.object_types t WHERE t.typecode = 'COLLECTION' AND ora.type_visible(t.owner, t.type_name);
CREATE VIEW sys.user_coll_types AS SELECT type_name, coll_type, upper_bound, elem_type_mod, elem_type_owner, elem_type_name,
           length, precision, scale, character_set_name, elem_storage, nulls_stored, char_used
    FROM sys.all_coll_types WHERE owner = ora.user();
CREATE VIEW sys.dba_coll_types AS SELECT * FROM sys.all_coll_types;

-- Arguments of procedures and functions (a function's result at position 0;
-- a procedure without arguments has one row of none)
CREATE FUNCTION ora.arguments() RETURNS TABLE (owner text, object_name text, package_name text, object_id numeric,
                                               overload text, subprogram_id numeric, argument_name text, arg_position numeric,
                                               arg_sequence numeric, data_level numeric, data_type text, defaulted text,
                                               in_out text, data_length numeric, data_precision numeric, data_scale numeric,
                                               radix numeric, pls_type text, type_owner text, type_name text)
    LANGUAGE plpgsql STABLE AS $$
DECLARE
    r record;
    types oid[];
    modes text[];
    names text[];
    k integer;
    pos integer;
    seq integer;
    inputs integer;
    seen integer;
    m text;
    nm text;
    res oid;
BEGIN
    FOR r IN
        SELECT p.oid, p.proname, p.prokind, p.prorettype, p.pronargs, p.pronargdefaults, p.proargtypes, p.proallargtypes,
               p.proargmodes, p.proargnames, pk.name AS package_name, coalesce(pk.owner, us.owner) AS owner,
               CASE WHEN pk.name IS NOT NULL AND count(*) OVER (PARTITION BY p.pronamespace, p.proname) > 1
                    THEN CAST(row_number() OVER (PARTITION BY p.pronamespace, p.proname ORDER BY p.oid) AS text) END AS overload,
               dense_rank() OVER (PARTITION BY p.pronamespace ORDER BY p.proname) AS subprogram_id
        FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        LEFT JOIN ora.packages pk ON lower(pk.name) = n.nspname
        LEFT JOIN ora.user_schemas() us ON us.nsp = n.oid
        WHERE p.prokind IN ('f', 'p') AND (pk.name IS NOT NULL OR us.owner IS NOT NULL)
          -- no type's constructor
          AND NOT EXISTS (SELECT 1 FROM pg_type ty JOIN ora.object_types ot ON ot.pg_oid = ty.oid
                          WHERE ty.typnamespace = p.pronamespace AND ty.typname = p.proname)
    LOOP
        types := coalesce(r.proallargtypes, ARRAY(SELECT unnest(r.proargtypes)));
        modes := coalesce(r.proargmodes, CAST(array_fill('i'::text, ARRAY[coalesce(array_length(types, 1), 0)]) AS text[]));
        names := coalesce(r.proargnames, CAST(array_fill(''::text, ARRAY[coalesce(array_length(types, 1), 0)]) AS text[]));
        owner := r.owner;
        object_name := ora.oname(r.proname);
        package_name := r.package_name;
        object_id := CAST(r.oid AS bigint);
        overload := r.overload;
        subprogram_id := CASE WHEN r.package_name IS NULL THEN 1 ELSE r.subprogram_id END;
        data_level := 0;
        radix := NULL;
        seq := 0;
        res := NULL;
        -- a function's result (or the extra OUT parameter that carries it)
        IF r.prokind = 'f' THEN
            FOR k IN 1 .. coalesce(array_length(types, 1), 0) LOOP
                IF names[k] = 'ora$result' THEN res := types[k]; END IF;
            END LOOP;
            IF res IS NULL AND r.prorettype NOT IN (CAST('record' AS regtype), CAST('void' AS regtype)) THEN res := r.prorettype; END IF;
            IF res IS NOT NULL THEN
                seq := seq + 1;
                argument_name := NULL; arg_position := 0; arg_sequence := seq; data_type := ora.arg_type(res);
                type_owner := ora.arg_type_owner(res); type_name := ora.arg_type_name(res);
                defaulted := 'N'; in_out := 'OUT'; data_length := NULL;
                data_precision := NULL; data_scale := NULL; pls_type := data_type;
                RETURN NEXT;
            END IF;
        END IF;
        inputs := 0;
        FOR k IN 1 .. coalesce(array_length(types, 1), 0) LOOP
            IF modes[k] IN ('i', 'b', 'v') THEN inputs := inputs + 1; END IF;
        END LOOP;
        pos := 0;
        seen := 0;
        FOR k IN 1 .. coalesce(array_length(types, 1), 0) LOOP
            m := modes[k];
            nm := names[k];
            CONTINUE WHEN m = 't' OR nm = 'ora$result';
            -- a PostgreSQL function's OUT parameters are its result, not arguments
            CONTINUE WHEN m = 'o' AND r.prokind = 'f' AND res IS NULL AND r.package_name IS NULL;
            pos := pos + 1;
            seq := seq + 1;
            argument_name := nullif(ora.oname(nm), '');
            arg_position := pos;
            arg_sequence := seq;
            data_type := ora.arg_type(types[k]);
            type_owner := ora.arg_type_owner(types[k]); type_name := ora.arg_type_name(types[k]);
            in_out := CASE m WHEN 'o' THEN 'OUT' WHEN 'b' THEN 'IN/OUT' ELSE 'IN' END;
            defaulted := 'N';
            IF m IN ('i', 'b', 'v') THEN
                IF seen >= inputs - r.pronargdefaults THEN defaulted := 'Y'; END IF;
                seen := seen + 1;
            END IF;
            data_length := CASE WHEN data_type = 'NUMBER' THEN 22 END;
            data_precision := NULL;
            data_scale := NULL;
            pls_type := data_type;
            RETURN NEXT;
        END LOOP;
        IF pos = 0 AND r.prokind = 'p' THEN
            argument_name := NULL; arg_position := 1; arg_sequence := 0; data_type := NULL; defaulted := 'N'; in_out := 'IN';
            data_length := NULL; data_precision := NULL; data_scale := NULL; pls_type := NULL;
            type_owner := NULL; type_name := NULL;
            RETURN NEXT;
        END IF;
    END LOOP;
END $$;
CREATE VIEW sys.all_arguments AS
    SELECT CAST(owner AS varchar(128)) AS owner, CAST(object_name AS varchar(128)) AS object_name,
           CAST(package_name AS varchar(128)) AS package_name, object_id, CAST(overload AS varchar(40)) AS overload,
           subprogram_id, CAST(argument_name AS varchar(128)) AS argument_name, arg_position AS position, arg_sequence AS sequence, data_level,
           CAST(data_type AS varchar(30)) AS data_type, CAST(defaulted AS varchar(1)) AS defaulted,
           CAST(NULL AS text) AS default_value, CAST(NULL AS numeric) AS default_length, CAST(in_out AS varchar(9)) AS in_out,
           data_length, data_precision, data_scale, radix, CAST(NULL AS varchar(44)) AS character_set_name,
           CAST(type_owner AS varchar(128)) AS type_owner, CAST(type_name AS varchar(128)) AS type_name,
           CAST(NULL AS varchar(128)) AS type_subname, CAST(NULL AS varchar(128)) AS type_link,
           CAST(NULL AS varchar(128)) AS type_object_type, CAST(pls_type AS varchar(128)) AS pls_type,
           CAST(NULL AS numeric) AS char_length, CAST(NULL AS varchar(1)) AS char_used, CAST(0 AS numeric) AS origin_con_id
    FROM ora.arguments();
CREATE VIEW sys.user_arguments AS
    SELECT object_name, package_name, object_id, overload, subprogram_id, argument_name, position, sequence, data_level,
           data_type, defaulted, default_value, default_length, in_out, data_length, data_precision, data_scale, radix,
           character_set_name, type_owner, type_name, type_subname, type_link, type_object_type, pls_type, char_length,
           char_used, origin_con_id
    FROM sys.all_arguments WHERE owner = ora.user();
CREATE VIEW sys.all_procedures AS
    SELECT DISTINCT CAST(owner AS varchar(128)) AS owner,
           CAST(coalesce(package_name, object_name) AS varchar(128)) AS object_name,
           CAST(CASE WHEN package_name IS NOT NULL THEN object_name END AS varchar(128)) AS procedure_name,
           object_id, subprogram_id, CAST(overload AS varchar(40)) AS overload,
           CAST(CASE WHEN package_name IS NOT NULL THEN 'PACKAGE'
                     WHEN EXISTS (SELECT 1 FROM ora.arguments() x WHERE x.object_id = a.object_id AND x.arg_position = 0)
                     THEN 'FUNCTION' ELSE 'PROCEDURE' END AS varchar(13)) AS object_type,
           CAST('NO' AS varchar(3)) AS aggregate, CAST('NO' AS varchar(3)) AS pipelined, CAST('NO' AS varchar(3)) AS deterministic,
           CAST('DEFINER' AS varchar(12)) AS authid
    FROM ora.arguments() a;
CREATE VIEW sys.user_procedures AS SELECT * FROM sys.all_procedures WHERE owner = ora.user();

CREATE VIEW sys.all_indexes AS
    SELECT CAST(u.owner AS varchar(128)) AS owner, CAST(ora.oname(ic.relname) AS varchar(128)) AS index_name,
           CAST('NORMAL' AS varchar(27)) AS index_type, CAST(u.owner AS varchar(128)) AS table_owner,
           CAST(ora.oname(tc.relname) AS varchar(128)) AS table_name, CAST('TABLE' AS varchar(11)) AS table_type,
           CAST(CASE WHEN i.indisunique THEN 'UNIQUE' ELSE 'NONUNIQUE' END AS varchar(9)) AS uniqueness,
           CAST(NULL AS varchar(30)) AS tablespace_name, CAST('VALID' AS varchar(8)) AS status,
           CAST(NULL AS numeric) AS num_rows, CAST('N' AS varchar(1)) AS temporary, CAST('N' AS varchar(1)) AS generated
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_class tc ON tc.oid = i.indrelid
    JOIN ora.user_schemas() u ON u.nsp = ic.relnamespace;
CREATE VIEW sys.user_indexes AS SELECT index_name, index_type, table_owner, table_name, table_type, uniqueness, tablespace_name,
    status, num_rows, temporary, generated FROM sys.all_indexes WHERE owner = ora.user();
CREATE VIEW sys.all_ind_columns AS
    SELECT CAST(u.owner AS varchar(128)) AS index_owner, CAST(ora.oname(ic.relname) AS varchar(128)) AS index_name,
           CAST(u.owner AS varchar(128)) AS table_owner, CAST(ora.oname(tc.relname) AS varchar(128)) AS table_name,
           CAST(ora.oname(a.attname) AS varchar(4000)) AS column_name, CAST(k.n AS numeric) AS column_position,
           CAST(22 AS numeric) AS column_length, CAST(0 AS numeric) AS char_length,
           CAST(CASE WHEN (i.indoption[k.n - 1] & 1) = 1 THEN 'DESC' ELSE 'ASC' END AS varchar(4)) AS descend
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_class tc ON tc.oid = i.indrelid
    JOIN ora.user_schemas() u ON u.nsp = ic.relnamespace
    CROSS JOIN LATERAL generate_subscripts(i.indkey, 1) WITH ORDINALITY AS k(sub, n)
    JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[k.sub]
    WHERE i.indkey[k.sub] > 0;
CREATE VIEW sys.user_ind_columns AS SELECT index_name, table_name, column_name, column_position, column_length, char_length,
    descend FROM sys.all_ind_columns WHERE index_owner = ora.user();

CREATE VIEW sys.all_constraints AS
    SELECT CAST(u.owner AS varchar(128)) AS owner, CAST(ora.oname(k.conname) AS varchar(128)) AS constraint_name,
           CAST(CASE k.contype WHEN 'p' THEN 'P' WHEN 'u' THEN 'U' WHEN 'f' THEN 'R' ELSE 'C' END AS varchar(1)) AS constraint_type,
           CAST(ora.oname(c.relname) AS varchar(128)) AS table_name,
           CAST(CASE WHEN k.contype = 'c' THEN pg_get_constraintdef(k.oid) END AS text) AS search_condition,
           CAST(CASE WHEN k.contype = 'f' THEN u.owner END AS varchar(128)) AS r_owner,
           CAST(CASE WHEN k.contype = 'f' THEN (SELECT ora.oname(r.conname) FROM pg_constraint r
                                               WHERE r.conrelid = k.confrelid AND r.contype IN ('p', 'u') AND r.conkey = k.confkey
                                               LIMIT 1) END AS varchar(128)) AS r_constraint_name,
           CAST(CASE WHEN k.contype = 'f' THEN CASE k.confdeltype WHEN 'c' THEN 'CASCADE' WHEN 'n' THEN 'SET NULL'
                                                                  ELSE 'NO ACTION' END END AS varchar(9)) AS delete_rule,
           CAST('ENABLED' AS varchar(8)) AS status, CAST(CASE WHEN k.condeferrable THEN 'DEFERRABLE' ELSE 'NOT DEFERRABLE' END AS varchar(14)) AS "deferrable",
           CAST(CASE WHEN k.condeferred THEN 'DEFERRED' ELSE 'IMMEDIATE' END AS varchar(9)) AS deferred,
           CAST('VALIDATED' AS varchar(13)) AS validated, CAST('USER NAME' AS varchar(14)) AS generated,
           CAST(CASE WHEN k.contype IN ('p', 'u') THEN u.owner END AS varchar(128)) AS index_owner,
           CAST(CASE WHEN k.contype IN ('p', 'u') THEN ora.oname(ic.relname) END AS varchar(128)) AS index_name
    FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid JOIN ora.user_schemas() u ON u.nsp = c.relnamespace
    LEFT JOIN pg_class ic ON ic.oid = k.conindid
    WHERE k.conname NOT LIKE 'ora$len\_%';
CREATE VIEW sys.user_constraints AS SELECT constraint_name, constraint_type, table_name, search_condition, r_owner,
    r_constraint_name, delete_rule, status, "deferrable", deferred, validated, generated, index_owner, index_name
    FROM sys.all_constraints WHERE owner = ora.user();
CREATE VIEW sys.all_cons_columns AS
    SELECT CAST(u.owner AS varchar(128)) AS owner, CAST(ora.oname(k.conname) AS varchar(128)) AS constraint_name,
           CAST(ora.oname(c.relname) AS varchar(128)) AS table_name, CAST(ora.oname(a.attname) AS varchar(4000)) AS column_name,
           CAST(x.n AS numeric) AS position
    FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid JOIN ora.user_schemas() u ON u.nsp = c.relnamespace
    CROSS JOIN LATERAL unnest(k.conkey) WITH ORDINALITY AS x(att, n)
    JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = x.att
    WHERE k.conname NOT LIKE 'ora$len\_%';
CREATE VIEW sys.user_cons_columns AS SELECT owner, constraint_name, table_name, column_name, position
    FROM sys.all_cons_columns WHERE owner = ora.user();

CREATE VIEW sys.all_users AS
    SELECT CAST(username AS varchar(128)) AS username, CAST(user_id AS numeric) AS user_id,
           CAST(created AS ora.date) AS created, CAST('N' AS varchar(1)) AS common, CAST('N' AS varchar(1)) AS oracle_maintained
    FROM ora.users WHERE username <> 'PUBLIC';
CREATE VIEW sys.user_users AS
    SELECT username, user_id, CAST('OPEN' AS varchar(32)) AS account_status, CAST('USERS' AS varchar(30)) AS default_tablespace,
           CAST('TEMP' AS varchar(30)) AS temporary_tablespace, created
    FROM sys.all_users WHERE username = ora.user();
CREATE VIEW sys.dba_users AS SELECT * FROM sys.all_users;
CREATE VIEW sys.dba_roles AS
    SELECT CAST(r AS varchar(128)) AS role, CAST(NULL AS numeric) AS role_id, CAST('NO' AS varchar(8)) AS password_required,
           CAST('NONE' AS varchar(11)) AS authentication_type
    FROM unnest(ARRAY['CONNECT', 'RESOURCE', 'DBA']) AS r;

CREATE VIEW sys.all_synonyms AS
    SELECT CAST(owner AS varchar(128)) AS owner, CAST(name AS varchar(128)) AS synonym_name,
           CAST(target_owner AS varchar(128)) AS table_owner, CAST(target_name AS varchar(128)) AS table_name,
           CAST(NULL AS varchar(128)) AS db_link
    FROM ora.synonyms;
CREATE VIEW sys.user_synonyms AS SELECT synonym_name, table_owner, table_name, db_link FROM sys.all_synonyms
    WHERE owner = ora.user();

CREATE VIEW sys.all_sequences AS
    SELECT CAST(u.owner AS varchar(128)) AS sequence_owner, CAST(ora.oname(c.relname) AS varchar(128)) AS sequence_name,
           CAST(s.seqmin AS numeric) AS min_value, CAST(s.seqmax AS numeric) AS max_value,
           CAST(s.seqincrement AS numeric) AS increment_by, CAST(CASE WHEN s.seqcycle THEN 'Y' ELSE 'N' END AS varchar(1)) AS cycle_flag,
           CAST('N' AS varchar(1)) AS order_flag, CAST(s.seqcache AS numeric) AS cache_size,
           CAST(coalesce(ps.last_value + s.seqincrement, s.seqstart) AS numeric) AS last_number
    FROM pg_sequence s JOIN pg_class c ON c.oid = s.seqrelid JOIN ora.user_schemas() u ON u.nsp = c.relnamespace
    LEFT JOIN pg_sequences ps ON ps.schemaname = lower(u.owner) AND ps.sequencename = c.relname;
CREATE VIEW sys.user_sequences AS SELECT sequence_name, min_value, max_value, increment_by, cycle_flag, order_flag, cache_size,
    last_number FROM sys.all_sequences WHERE sequence_owner = ora.user();

CREATE VIEW sys.all_directories AS
    SELECT CAST(owner AS varchar(128)) AS owner, CAST(name AS varchar(128)) AS directory_name,
           CAST(path AS varchar(4000)) AS directory_path, CAST(0 AS numeric) AS origin_con_id FROM ora.directories;

-- Editions: a chain from ORA$BASE, each with at most one child
CREATE TABLE ora.editions (edition_name text PRIMARY KEY, parent_edition_name text UNIQUE REFERENCES ora.editions ON DELETE SET NULL);
INSERT INTO ora.editions VALUES ('ORA$BASE', NULL);
CREATE VIEW sys.all_editions AS
    SELECT CAST(edition_name AS varchar(128)) AS edition_name, CAST(parent_edition_name AS varchar(128)) AS parent_edition_name,
           CAST('YES' AS varchar(3)) AS usable
    FROM ora.editions;

-- DBA_ names of the same views (a test user sees everything)
CREATE VIEW sys.dba_objects AS SELECT * FROM sys.all_objects;
CREATE VIEW sys.dba_tables AS SELECT * FROM sys.all_tables;
CREATE VIEW sys.dba_tab_columns AS SELECT * FROM sys.all_tab_columns;
CREATE VIEW sys.dba_arguments AS SELECT * FROM sys.all_arguments;
CREATE VIEW sys.dba_indexes AS SELECT * FROM sys.all_indexes;
CREATE VIEW sys.dba_ind_columns AS SELECT * FROM sys.all_ind_columns;
CREATE VIEW sys.dba_constraints AS SELECT * FROM sys.all_constraints;
CREATE VIEW sys.dba_cons_columns AS SELECT * FROM sys.all_cons_columns;
CREATE VIEW sys.dba_synonyms AS SELECT * FROM sys.all_synonyms;
CREATE VIEW sys.dba_sequences AS SELECT * FROM sys.all_sequences;
CREATE VIEW sys.dba_editions AS SELECT * FROM sys.all_editions;

-- The session's connect information: the client's character set
CREATE VIEW sys.v$session_connect_info AS
    SELECT CAST(ora.setting('sid') AS numeric) AS sid, CAST('DATABASE' AS varchar(26)) AS authentication_type,
           CAST(ora.user() AS varchar(128)) AS osuser, CAST('TCP/IP NT Protocol Adapter for Linux: Version 19.0.0.0.0 - Production' AS varchar(4000)) AS network_service_banner,
           CAST('AL32UTF8' AS varchar(40)) AS client_charset, CAST('Homogeneous' AS varchar(12)) AS client_connection,
           CAST('Unknown' AS varchar(40)) AS client_oci_library, CAST('19.0.0.0.0' AS varchar(40)) AS client_version,
           CAST(ora.setting('client_driver') AS varchar(128)) AS client_driver, CAST(0 AS numeric) AS con_id;

-- The session's own row (other sessions are not shown)
CREATE VIEW sys.v$session AS
    SELECT CAST(ora.setting('sid') AS numeric) AS sid, ora.session_serial(CAST(ora.setting('sid') AS integer)) AS "serial#",
           CAST(ora.setting('sid') AS numeric) AS audsid, CAST(ora.user() AS varchar(128)) AS username,
           CAST(coalesce(ora.setting('current_schema'), ora.user()) AS varchar(128)) AS schemaname,
           CAST('ACTIVE' AS varchar(8)) AS status, CAST('USER' AS varchar(10)) AS type,
           CAST(ora.setting('os_user') AS varchar(128)) AS osuser, CAST(ora.setting('machine') AS varchar(64)) AS machine,
           CAST(ora.setting('terminal') AS varchar(30)) AS terminal, CAST(ora.setting('program') AS varchar(84)) AS program,
           CAST(ora.setting('module') AS varchar(64)) AS module, CAST(ora.setting('action') AS varchar(64)) AS action,
           CAST(ora.setting('client_info') AS varchar(64)) AS client_info,
           CAST(ora.setting('client_identifier') AS varchar(64)) AS client_identifier,
           CAST(NULL AS varchar(64)) AS ecid, CAST(ora.setting('service_name') AS varchar(64)) AS service_name,
           CAST(NULL AS varchar(13)) AS prev_sql_id, CAST(NULL AS numeric) AS prev_child_number;
-- Statistics of the sessions: their round trips and the statements they sent
-- as text (the server writes them here when a statement reads them)
CREATE UNLOGGED TABLE ora.session_stats (sid numeric PRIMARY KEY, round_trips numeric NOT NULL, parses numeric NOT NULL,
                                         temp_lobs numeric NOT NULL DEFAULT 0);
CREATE VIEW sys.v$statname AS
    SELECT CAST(n AS numeric) AS "statistic#", CAST(name AS varchar(64)) AS name, CAST(1 AS numeric) AS class,
           CAST(n AS numeric) AS stat_id, CAST(0 AS numeric) AS con_id
    FROM (VALUES (1, 'SQL*Net roundtrips to/from client'), (2, 'parse count (total)')) AS s(n, name);
CREATE VIEW sys.v$sesstat AS
    SELECT s.sid, CAST(1 AS numeric) AS "statistic#", s.round_trips AS value, CAST(0 AS numeric) AS con_id
    FROM ora.session_stats s
    UNION ALL
    SELECT s.sid, CAST(2 AS numeric), s.parses, CAST(0 AS numeric) FROM ora.session_stats s;
-- The temporary LOBs each session holds (all counted as cached ones)
CREATE VIEW sys.v$temporary_lobs AS
    SELECT s.sid, s.temp_lobs AS cache_lobs, CAST(0 AS numeric) AS nocache_lobs, CAST(0 AS numeric) AS abstract_lobs,
           CAST(0 AS numeric) AS con_id
    FROM ora.session_stats s;
CREATE VIEW sys.v$mystat AS
    SELECT sid, "statistic#", value, con_id FROM sys.v$sesstat WHERE sid = CAST(ora.setting('sid') AS numeric);
-- The statement a session runs with a database operation named (DBOP)
CREATE VIEW sys.v$sql_monitor AS
    SELECT CAST(ora.setting('sid') AS numeric) AS sid, CAST('EXECUTING' AS varchar(19)) AS status,
           CAST(ora.setting('dbop') AS varchar(128)) AS dbop_name
    WHERE ora.setting('dbop') IS NOT NULL;
CREATE VIEW sys.v$database AS
    SELECT CAST(1 AS numeric) AS dbid, CAST('FREE' AS varchar(9)) AS name, CAST('FREE' AS varchar(30)) AS db_unique_name,
           CAST('READ WRITE' AS varchar(20)) AS open_mode, CAST('PRIMARY' AS varchar(16)) AS database_role,
           CAST('NOARCHIVELOG' AS varchar(12)) AS log_mode, CAST('Linux x86 64-bit' AS varchar(101)) AS platform_name,
           CAST(0 AS numeric) AS con_id;
CREATE VIEW sys.v$parameter AS
    SELECT CAST(name AS varchar(80)) AS name, CAST(value AS varchar(4000)) AS value,
           CAST(value AS varchar(4000)) AS display_value, CAST(type AS numeric) AS type,
           CAST(CASE WHEN value IS NULL THEN 'TRUE' ELSE 'FALSE' END AS varchar(9)) AS isdefault
    FROM (VALUES ('open_cursors', '300', 3), ('db_domain', NULL, 2), ('db_name', 'FREE', 2),
                 ('service_names', 'FREEPDB1', 2), ('max_string_size', 'EXTENDED', 2), ('compatible', '19.0.0', 2),
                 ('nls_language', 'AMERICAN', 2), ('nls_territory', 'AMERICA', 2), ('processes', '300', 3),
                 ('sessions', '472', 3), ('cursor_sharing', 'EXACT', 2), ('db_block_size', '8192', 3))
         AS p(name, value, type);

-- DIUTIL: PL/SQL BOOLEAN values to and from numbers (the module binds
-- BOOLEAN parameters through them)
CREATE SCHEMA diutil;
CREATE FUNCTION diutil.int_to_bool(i numeric) RETURNS boolean LANGUAGE sql IMMUTABLE
    AS $$ SELECT CASE WHEN i IS NULL THEN NULL ELSE i <> 0 END $$;
CREATE FUNCTION diutil.bool_to_int(b boolean) RETURNS numeric LANGUAGE sql IMMUTABLE
    AS $$ SELECT CASE WHEN b IS NULL THEN NULL WHEN b THEN 1 ELSE 0 END $$;

-- DBMS_DESCRIBE.DESCRIBE_PROCEDURE: one entry per argument of the named
-- procedure (its overloads numbered, a function's result at position 0)
CREATE SCHEMA dbms_describe;
CREATE PROCEDURE dbms_describe.describe_procedure(object_name text, reserved1 text, reserved2 text,
    INOUT overload numeric[], INOUT "position" numeric[], INOUT "level" numeric[], INOUT argument_name text[],
    INOUT datatype numeric[], INOUT default_value numeric[], INOUT in_out numeric[], INOUT "length" numeric[],
    INOUT "precision" numeric[], INOUT "scale" numeric[], INOUT radix numeric[], INOUT spare numeric[],
    include_string_constants boolean DEFAULT false) LANGUAGE plpgsql AS $$
DECLARE
    parts text[] := string_to_array(upper(object_name), '.');
    pkg text;
    proc text;
    own text;
    a record;
    found boolean := false;
BEGIN
    overload := '{}'; "position" := '{}'; "level" := '{}'; argument_name := '{}'; datatype := '{}'; default_value := '{}';
    in_out := '{}'; "length" := '{}'; "precision" := '{}'; "scale" := '{}'; radix := '{}'; spare := '{}';
    IF array_length(parts, 1) = 3 THEN own := parts[1]; pkg := parts[2]; proc := parts[3];
    ELSIF array_length(parts, 1) = 2 THEN
        IF EXISTS (SELECT 1 FROM ora.packages WHERE name = parts[1]) THEN pkg := parts[1]; ELSE own := parts[1]; END IF;
        proc := parts[2];
    ELSE proc := parts[1];
    END IF;
    -- a unit made with errors (or left invalid by a dropped type)
    IF pkg IS NULL AND EXISTS (SELECT 1 FROM ora.unit_errors e WHERE e.name = proc AND e.owner = coalesce(own, ora.user())
                                                                 AND e.type IN ('PROCEDURE', 'FUNCTION')) THEN
        RAISE EXCEPTION USING ERRCODE = ora.state_of(20003),
            MESSAGE = 'ORA-20003: ORU-10036: object ' || object_name || ' is invalid and cannot be described';
    END IF;
    FOR a IN SELECT * FROM ora.arguments() x
             WHERE x.object_name = proc AND coalesce(x.package_name, '') = coalesce(pkg, '')
               AND (own IS NULL OR x.owner = own) AND (pkg IS NOT NULL OR own IS NOT NULL OR x.owner = ora.user())
             ORDER BY x.object_id, x.arg_sequence
    LOOP
        found := true;
        overload := overload || CAST(coalesce(a.overload, '0') AS numeric);
        "position" := "position" || a.arg_position;
        "level" := "level" || a.data_level;
        argument_name := argument_name || a.argument_name;
        datatype := datatype || CAST(CASE WHEN a.data_type LIKE 'OPAQUE/%' THEN 58 ELSE CASE a.data_type WHEN 'NUMBER' THEN 2 WHEN 'VARCHAR2' THEN 1 WHEN 'CHAR' THEN 96
                                       WHEN 'DATE' THEN 12 WHEN 'RAW' THEN 23 WHEN 'BINARY_INTEGER' THEN 3
                                       WHEN 'PL/SQL BOOLEAN' THEN 252 WHEN 'REF CURSOR' THEN 102 WHEN 'CLOB' THEN 112
                                       WHEN 'BLOB' THEN 113 WHEN 'BFILE' THEN 114 WHEN 'TIMESTAMP' THEN 180
                                       WHEN 'TIMESTAMP WITH TIME ZONE' THEN 181 WHEN 'INTERVAL DAY TO SECOND' THEN 183
                                       WHEN 'BINARY_DOUBLE' THEN 101 WHEN 'BINARY_FLOAT' THEN 100 WHEN 'PL/SQL TABLE' THEN 251
                                       WHEN 'OBJECT' THEN 121 WHEN 'VARRAY' THEN 123 WHEN 'TABLE' THEN 122
                                       WHEN 'REF' THEN 110 ELSE 0 END END AS numeric);
        default_value := default_value || CAST(CASE WHEN a.defaulted = 'Y' THEN 1 ELSE 0 END AS numeric);
        in_out := in_out || CAST(CASE a.in_out WHEN 'OUT' THEN 1 WHEN 'IN/OUT' THEN 2 ELSE 0 END AS numeric);
        "length" := "length" || coalesce(a.data_length, 0);
        "precision" := "precision" || coalesce(a.data_precision, 0);
        "scale" := "scale" || coalesce(a.data_scale, 0);
        radix := radix || CAST(CASE WHEN a.data_type = 'NUMBER' THEN 10 ELSE 0 END AS numeric);
        spare := spare || CAST(0 AS numeric);
    END LOOP;
    IF NOT found THEN
        RAISE EXCEPTION USING ERRCODE = ora.state_of(20001), MESSAGE = 'ORA-20001: ' || object_name || ' does not exist';
    END IF;
END $$;
INSERT INTO ora.packages (name) VALUES ('DIUTIL'), ('DBMS_DESCRIBE');

-- Compilation errors of stored units
DROP VIEW IF EXISTS sys.dba_errors, sys.user_errors, sys.all_errors;
CREATE VIEW sys.all_errors AS
    SELECT CAST(owner AS varchar(128)) AS owner, CAST(name AS varchar(128)) AS name, CAST(type AS varchar(12)) AS type,
           CAST(sequence AS numeric) AS sequence, CAST(line AS numeric) AS line, CAST(position AS numeric) AS position,
           CAST(text AS varchar(4000)) AS text, CAST(attribute AS varchar(9)) AS attribute,
           CAST(message_number AS numeric) AS message_number
    FROM ora.unit_errors;
CREATE VIEW sys.user_errors AS
    SELECT name, type, sequence, line, position, text, attribute, message_number FROM sys.all_errors WHERE owner = ora.user();
CREATE VIEW sys.dba_errors AS SELECT * FROM sys.all_errors;

-- Prepared global transaction branches: PostgreSQL's prepared transactions
-- named "oraxid.<format id>.<base64 global id>.<base64 branch qualifier>"
CREATE VIEW sys.dba_pending_transactions AS
    SELECT CAST(split_part(gid, '.', 2) AS numeric) AS formatid,
           decode(split_part(gid, '.', 3), 'base64') AS globalid,
           decode(split_part(gid, '.', 4), 'base64') AS branchid
    FROM pg_catalog.pg_prepared_xacts
    WHERE database = current_database() AND gid LIKE 'oraxid.%'
    ORDER BY prepared, gid;
