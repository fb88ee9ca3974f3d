-- PL/SQL types declared in package headers, as clients see them: listed in
-- ALL_PLSQL_TYPES and ALL_PLSQL_COLL_TYPES, described by DBMS_PICKLER and
-- carried as images with a type OID like schema-level types.
--
-- An index-by table of a built-in type (TABLE OF x INDEX BY PLS_INTEGER or
-- BINARY_INTEGER) is a domain of the package's schema, named as the type,
-- over the composite the package's code holds such a table in: its keys in
-- ascending order and its elements in that order (keys may have gaps).
--
-- A record (TYPE name IS RECORD (...)) is the composite the package's code
-- uses (shared by records of the same fields), without the present marker
-- of schema-level objects; its fields are listed in ora.plsql_type_attrs.
-- An index-by table of a package's record is a domain over such a composite
-- of its records.
SET search_path = ora, oracle, pg_catalog, public;

CREATE TABLE ora.plsql_types (
    owner text NOT NULL,
    package_name text NOT NULL,
    type_name text NOT NULL,
    type_oid bytea NOT NULL UNIQUE DEFAULT uuid_send(gen_random_uuid()),
    typecode text NOT NULL CHECK (typecode IN ('COLLECTION', 'OBJECT')),
    coll_kind text CHECK (coll_kind IN ('INDEX')),
    pg_type text NOT NULL,
    pg_oid oid NOT NULL,
    elem_type_owner text,       -- an element of a package's record type:
    elem_type_package text,     -- its owner, package and name
    elem_type_name text,
    elem_length integer,
    elem_precision integer,
    elem_scale integer,
    elem_char_used text,
    elem_charset_form integer,
    PRIMARY KEY (owner, package_name, type_name));

-- A record's fields in order (attr_no is the composite's field number).
CREATE TABLE ora.plsql_type_attrs (
    owner text NOT NULL,
    package_name text NOT NULL,
    type_name text NOT NULL,
    attr_no integer NOT NULL,
    attr_name text NOT NULL,
    attr_type_owner text,       -- a field of another record of a package
    attr_type_package text,
    attr_type_name text NOT NULL,
    length integer,
    precision integer,
    scale integer,
    char_used text,
    charset_form integer,
    PRIMARY KEY (owner, package_name, type_name, attr_no),
    FOREIGN KEY (owner, package_name, type_name) REFERENCES ora.plsql_types ON DELETE CASCADE);

-- A table's %ROWTYPE as a record: its visible columns as the record's fields, typed
-- as a record's fields are (texts in characters where the column is, a
-- column of an object type or collection by that type).
CREATE FUNCTION ora.rowtype_fields(p_owner text, p_table text)
    RETURNS TABLE (attr_no integer, attr_name text, type_owner text, type_name text, length integer, "precision" integer,
                   scale integer, char_used text, charset_form integer, type_mod text, field_no integer)
    LANGUAGE sql STABLE AS $$
    SELECT CAST(row_number() OVER (ORDER BY c.column_id) AS integer), CAST(c.column_name AS text),
           CAST(c.data_type_owner AS text),
           CASE WHEN c.data_type_owner IS NOT NULL THEN c.data_type
                WHEN c.data_type = 'NUMBER' AND c.data_precision IS NULL AND c.data_scale = 0 THEN 'INTEGER'
                WHEN c.data_type LIKE 'TIMESTAMP(%) WITH TIME ZONE' THEN 'TIMESTAMP WITH TZ'
                WHEN c.data_type LIKE 'TIMESTAMP(%) WITH LOCAL TIME ZONE' THEN 'TIMESTAMP WITH LOCAL TZ'
                WHEN c.data_type LIKE 'TIMESTAMP(%)' THEN 'TIMESTAMP'
                WHEN c.data_type LIKE 'INTERVAL YEAR%' THEN 'INTERVAL YEAR TO MONTH'
                WHEN c.data_type LIKE 'INTERVAL DAY%' THEN 'INTERVAL DAY TO SECOND'
                ELSE c.data_type END,
           CAST(CASE WHEN c.char_used = 'C' THEN c.char_length
                     WHEN c.data_type IN ('VARCHAR2', 'CHAR', 'RAW') THEN c.data_length END AS integer),
           CAST(c.data_precision AS integer), CAST(c.data_scale AS integer), CAST(c.char_used AS text),
           CASE WHEN c.data_type IN ('NVARCHAR2', 'NCHAR', 'NCLOB') THEN 2
                WHEN c.data_type IN ('VARCHAR2', 'CHAR', 'CLOB') THEN 1 END,
           CAST(c.data_type_mod AS text), CAST(c.column_id AS integer)
    FROM sys.all_tab_columns c WHERE c.owner = p_owner AND c.table_name = p_table AND c.column_id IS NOT NULL $$;

-- The owner and table a %ROWTYPE name gives ([OWNER.]TABLE%ROWTYPE, the
-- session user's table without an owner); none when there is no such table.
CREATE FUNCTION ora.find_rowtype(p_name text, OUT owner text, OUT table_name text) LANGUAGE plpgsql STABLE AS $$
DECLARE
    parts text[];
BEGIN
    IF p_name !~* '%ROWTYPE$' THEN RETURN; END IF;
    parts := ora.name_parts(left(p_name, -8));
    IF array_length(parts, 1) = 1 THEN
        owner := ora.user();
        table_name := parts[1];
    ELSIF array_length(parts, 1) = 2 THEN
        owner := parts[1];
        table_name := parts[2];
    ELSE
        RETURN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM sys.all_tab_columns c WHERE c.owner = find_rowtype.owner
                                                        AND c.table_name = find_rowtype.table_name) THEN
        owner := NULL;
        table_name := NULL;
    END IF;
END $$;

-- A %ROWTYPE's type OID: the same for the same table.
CREATE FUNCTION ora.rowtype_oid(p_owner text, p_table text) RETURNS bytea LANGUAGE sql IMMUTABLE AS $$
    SELECT decode(md5(p_owner || '.' || p_table || '%ROWTYPE'), 'hex') $$;

-- Schema-level and package types in one list, as the wire loads them
-- (a package type by "PACKAGE.TYPE"). A block's variable of an index-by
-- table is of the domain's array type, as the package's parameters are
-- (a value passed to an OUT parameter must be of its very type).
CREATE VIEW ora.wire_types AS
    SELECT owner, type_name, type_oid, version, typecode, coll_kind, upper_bound, final, pg_type, pg_oid,
           elem_type_owner, elem_type_name, true AS present_marker
    FROM ora.object_types
    UNION ALL
    SELECT t.owner, t.package_name || '.' || t.type_name, t.type_oid, 1, t.typecode, t.coll_kind, NULL, true,
           CASE WHEN d.typtype = 'd' THEN format_type(d.typbasetype, d.typtypmod) ELSE format_type(d.oid, NULL) END,
           t.pg_oid, t.elem_type_owner,
           coalesce(t.elem_type_package || '.', '') || t.elem_type_name, false
    FROM ora.plsql_types t JOIN pg_type d ON d.oid = t.pg_oid
    UNION ALL
    -- a table's %ROWTYPE: the table's composite
    SELECT u.owner, ora.oname(c.relname) || '%ROWTYPE', ora.rowtype_oid(u.owner, ora.oname(c.relname)), 1, 'OBJECT', NULL,
           NULL, true, format_type(c.reltype, NULL), c.reltype, NULL, NULL, false
    FROM pg_class c JOIN ora.user_schemas() u ON u.nsp = c.relnamespace
    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f');

-- The attributes of object types and of packages' records, as the wire
-- reads them (a record by "PACKAGE.TYPE"; field_no: the PostgreSQL field's
-- number, a record having no present marker).
CREATE VIEW ora.wire_type_attrs AS
    SELECT a.owner, a.type_name, a.attr_no, a.attr_name, a.attr_type_owner, a.attr_type_name, a.attr_type_mod,
           pa.attnum AS field_no
    FROM ora.object_type_attrs a JOIN ora.object_types t ON t.owner = a.owner AND t.type_name = a.type_name
    JOIN pg_type ct ON ct.oid = t.pg_oid JOIN pg_attribute pa ON pa.attrelid = ct.typrelid AND pa.attname = a.pg_name
    UNION ALL
    SELECT a.owner, a.package_name || '.' || a.type_name, a.attr_no, a.attr_name, a.attr_type_owner,
           coalesce(a.attr_type_package || '.', '') || a.attr_type_name,
           NULL, a.attr_no
    FROM ora.plsql_type_attrs a
    UNION ALL
    -- a table's %ROWTYPE: its columns (field_no: the column's number)
    SELECT t.owner, t.table_name || '%ROWTYPE', f.attr_no, f.attr_name, f.type_owner, f.type_name, f.type_mod, f.field_no
    FROM (SELECT DISTINCT CAST(owner AS text) AS owner, CAST(table_name AS text) AS table_name FROM sys.all_tab_columns) t
    CROSS JOIN LATERAL ora.rowtype_fields(t.owner, t.table_name) f;

-- Drops a package's types (before its header is made again, or with it;
-- a package is known by its name alone, as ora.packages keeps it).
CREATE FUNCTION ora.drop_plsql_types(p_package text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    t record;
BEGIN
    -- (a record's composite is shared: it stays)
    FOR t IN DELETE FROM ora.plsql_types WHERE package_name = p_package RETURNING pg_type, typecode LOOP
        IF t.typecode = 'COLLECTION' THEN EXECUTE 'DROP DOMAIN IF EXISTS ' || t.pg_type || ' CASCADE'; END IF;
    END LOOP;
END $$;

-- TYPE name IS TABLE OF elem INDEX BY PLS_INTEGER in a package's header.
CREATE FUNCTION ora.create_plsql_index_table(p_owner text, p_package text, p_name text, p_pg_type text, p_elem ora.type_part,
                                             p_keyed text)
    RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE 'CREATE DOMAIN ' || p_pg_type || ' AS ' || p_keyed;
    INSERT INTO ora.plsql_types (owner, package_name, type_name, typecode, coll_kind, pg_type, pg_oid, elem_type_name,
                                 elem_length, elem_precision, elem_scale, elem_char_used, elem_charset_form)
        VALUES (p_owner, p_package, p_name, 'COLLECTION', 'INDEX', p_pg_type, CAST(p_pg_type AS regtype), p_elem.type_name,
                p_elem.length, p_elem.precision, p_elem.scale, p_elem.char_used, p_elem.charset_form);
END $$;

-- TYPE name IS RECORD (...) in a package's header: the record's composite
-- (made by the header's code), its fields added one by one.
CREATE FUNCTION ora.create_plsql_record(p_owner text, p_package text, p_name text, p_pg_type text)
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO ora.plsql_types (owner, package_name, type_name, typecode, pg_type, pg_oid)
        VALUES (p_owner, p_package, p_name, 'OBJECT', p_pg_type, CAST(p_pg_type AS regtype)) $$;
CREATE FUNCTION ora.add_plsql_record_field(p_owner text, p_package text, p_name text, p_no integer, p_field_name text,
                                           p_field ora.type_part, p_field_package text)
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO ora.plsql_type_attrs VALUES (p_owner, p_package, p_name, p_no, p_field_name, p_field.type_owner,
                                             p_field_package, p_field.type_name, p_field.length, p_field.precision,
                                             p_field.scale, p_field.char_used, p_field.charset_form) $$;

-- TYPE name IS TABLE OF rec INDEX BY PLS_INTEGER, rec a record of a package.
CREATE FUNCTION ora.create_plsql_record_table(p_owner text, p_package text, p_name text, p_pg_type text,
                                              p_elem_package text, p_elem text, p_keyed text)
    RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    e ora.plsql_types;
BEGIN
    SELECT * INTO e FROM ora.plsql_types WHERE owner = p_owner AND package_name = p_elem_package AND type_name = p_elem
                                            AND typecode = 'OBJECT';
    IF NOT FOUND THEN PERFORM ora.raise(6550, 'PLS-00201: identifier ''' || p_elem || ''' must be declared'); END IF;
    EXECUTE 'CREATE DOMAIN ' || p_pg_type || ' AS ' || p_keyed;
    INSERT INTO ora.plsql_types (owner, package_name, type_name, typecode, coll_kind, pg_type, pg_oid, elem_type_owner,
                                 elem_type_package, elem_type_name)
        VALUES (p_owner, p_package, p_name, 'COLLECTION', 'INDEX', p_pg_type, CAST(p_pg_type AS regtype), p_owner,
                p_elem_package, p_elem);
END $$;

-- TYPE name IS TABLE OF table%ROWTYPE INDEX BY PLS_INTEGER (or of a subtype
-- of one): a domain over the composite of the table's rows; its element
-- type is named TABLE%ROWTYPE, as clients look it up.
CREATE FUNCTION ora.create_plsql_rowtype_table(p_owner text, p_package text, p_name text, p_pg_type text,
                                               p_table_owner text, p_table text, p_keyed text)
    RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    row_type oid;
BEGIN
    SELECT c.reltype INTO row_type FROM pg_class c JOIN ora.user_schemas() u ON u.nsp = c.relnamespace
    WHERE u.owner = p_table_owner AND ora.oname(c.relname) = p_table AND c.relkind IN ('r', 'p', 'v', 'm', 'f');
    IF NOT FOUND THEN PERFORM ora.raise(6550, 'PLS-00201: identifier ''' || p_table || ''' must be declared'); END IF;
    EXECUTE 'CREATE DOMAIN ' || p_pg_type || ' AS ' || p_keyed;
    INSERT INTO ora.plsql_types (owner, package_name, type_name, typecode, coll_kind, pg_type, pg_oid, elem_type_owner,
                                 elem_type_name)
        VALUES (p_owner, p_package, p_name, 'COLLECTION', 'INDEX', p_pg_type, CAST(p_pg_type AS regtype), p_table_owner,
                p_table || '%ROWTYPE');
END $$;

-- The type-image element of a record's field: PL/SQL's own types too
-- (BOOLEAN; PLS_INTEGER and BINARY_INTEGER as an unconstrained NUMBER), a
-- record by reference.
CREATE FUNCTION ora.plsql_tds_element(p_owner text, p_name text, p_length integer, p_precision integer, p_scale integer,
                                      p_char_used text, p_form integer) RETURNS bytea LANGUAGE plpgsql STABLE AS $$
BEGIN
    RETURN CASE WHEN p_owner IS NOT NULL THEN ora.tds_b1(27) || ora.tds_b4(0) || ora.tds_b1(250)
                WHEN p_name = 'PL/SQL BOOLEAN' THEN ora.tds_b1(8)
                WHEN p_name IN ('PL/SQL PLS INTEGER', 'PL/SQL BINARY INTEGER') THEN ora.tds_b1(6) || ora.tds_b1(0) || ora.tds_b1(0)
                ELSE ora.tds_element(NULL, p_name, p_length, p_precision, p_scale, p_char_used, p_form, false) END;
END $$;

-- A record's image from its fields' elements (n of them).
CREATE FUNCTION ora.plsql_record_image(body bytea, n integer) RETURNS bytea LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    img bytea;
BEGIN
    img := ora.tds_b1(38) || ora.tds_b1(3) || ora.tds_b2(0) || ora.tds_b2(n) || ora.tds_b1(0)
           || ora.tds_b1(41) || ora.tds_b2(0) || ora.tds_b4(8 + pg_catalog.octet_length(body)) || body || ora.tds_b1(42)
           || ora.tds_b2(n) || decode(repeat('0000', n), 'hex') || ora.tds_b1(0) || ora.tds_b1(1);
    RETURN ora.tds_b4(4 + pg_catalog.octet_length(img)) || img;
END $$;

-- A table's %ROWTYPE's image (a column of a type the image cannot hold:
-- ORA-06550).
CREATE FUNCTION ora.rowtype_image(p_owner text, p_table text) RETURNS bytea LANGUAGE plpgsql STABLE AS $$
DECLARE
    f record;
    body bytea := '';
    e bytea;
    n integer := 0;
BEGIN
    FOR f IN SELECT * FROM ora.rowtype_fields(p_owner, p_table) ORDER BY attr_no LOOP
        e := ora.plsql_tds_element(f.type_owner, f.type_name, f.length, f.precision, f.scale, f.char_used, f.charset_form);
        IF e IS NULL THEN
            PERFORM ora.raise(6550, 'PLS-00999: a record field of type ' || f.type_name || ' (column '
                                    || f.attr_name || ') is not supported by this server');
        END IF;
        body := body || e;
        n := n + 1;
    END LOOP;
    RETURN ora.plsql_record_image(body, n);
END $$;

-- A package type's image: a collection whose kind is 1 (index-by table),
-- or a record's fields.
CREATE FUNCTION ora.plsql_type_image(t ora.plsql_types) RETURNS bytea LANGUAGE plpgsql STABLE AS $$
DECLARE
    a record;
    body bytea := '';
    n integer := 0;
    img bytea;
BEGIN
    IF t.typecode = 'OBJECT' THEN
        FOR a IN SELECT * FROM ora.plsql_type_attrs WHERE owner = t.owner AND package_name = t.package_name
                                                    AND type_name = t.type_name ORDER BY attr_no LOOP
            body := body || ora.plsql_tds_element(a.attr_type_owner, a.attr_type_name, a.length, a.precision, a.scale,
                                                  a.char_used, a.charset_form);
            n := n + 1;
        END LOOP;
        RETURN ora.plsql_record_image(body, n);
    END IF;
    body := ora.tds_b1(28) || ora.tds_b4(28) || ora.tds_b4(0) || ora.tds_b1(1)
            || ora.plsql_tds_element(t.elem_type_owner, t.elem_type_name, t.elem_length, t.elem_precision, t.elem_scale,
                                     t.elem_char_used, t.elem_charset_form);
    img := ora.tds_b1(1) || ora.tds_b1(3) || ora.tds_b2(0) || ora.tds_b2(1) || ora.tds_b1(0)
           || ora.tds_b1(38) || ora.tds_b2(0) || ora.tds_b4(7 + pg_catalog.octet_length(body)) || body
           || ora.tds_b2(1) || decode('0000', 'hex') || ora.tds_b1(1) || ora.tds_b1(1);
    RETURN ora.tds_b4(4 + pg_catalog.octet_length(img)) || img;
END $$;

-- The package type a client's name gives: [OWNER.]PACKAGE.TYPE (two parts:
-- the session user's package).
CREATE FUNCTION ora.find_plsql_type(parts text[]) RETURNS ora.plsql_types LANGUAGE sql STABLE AS $$
    SELECT t.* FROM ora.plsql_types t
    WHERE (array_length(parts, 1) = 2 AND t.owner = ora.user() AND t.package_name = parts[1] AND t.type_name = parts[2])
       OR (array_length(parts, 1) = 3 AND t.owner = parts[1] AND t.package_name = parts[2] AND t.type_name = parts[3]) $$;

CREATE VIEW sys.all_plsql_types AS
    SELECT CAST(t.owner AS varchar(128)) AS owner, CAST(t.package_name AS varchar(128)) AS package_name,
           CAST(t.type_name AS varchar(128)) AS type_name, t.type_oid,
           CAST(CASE t.typecode WHEN 'OBJECT' THEN 'PL/SQL RECORD' ELSE t.typecode END AS varchar(128)) AS typecode,
           CAST((SELECT count(*) FROM ora.plsql_type_attrs a WHERE a.owner = t.owner AND a.package_name = t.package_name
                                                               AND a.type_name = t.type_name) AS numeric) AS attributes,
           CAST(CASE WHEN t.typecode = 'OBJECT' THEN 'YES' ELSE 'NO' END AS varchar(3)) AS contains_plsql
    FROM ora.plsql_types t;
CREATE VIEW sys.user_plsql_types AS SELECT package_name, type_name, type_oid, typecode, attributes, contains_plsql
    FROM sys.all_plsql_types WHERE owner = ora.user();
CREATE VIEW sys.all_plsql_coll_types AS
    SELECT CAST(t.owner AS varchar(128)) AS owner, CAST(t.package_name AS varchar(128)) AS package_name,
           CAST(t.type_name AS varchar(128)) AS type_name, CAST('PL/SQL INDEX TABLE' AS varchar(128)) AS coll_type,
           CAST(NULL AS numeric) AS upper_bound, CAST(t.elem_type_owner AS varchar(128)) AS elem_type_owner,
           CAST(t.elem_type_package AS varchar(128)) AS elem_type_package, CAST(t.elem_type_name AS varchar(128)) AS elem_type_name,
           CAST(t.elem_length AS numeric) AS length, CAST(t.elem_precision AS numeric) AS precision,
           CAST(t.elem_scale AS numeric) AS scale, CAST(t.elem_char_used AS varchar(1)) AS char_used,
           CAST('PLS_INTEGER' AS varchar(128)) AS index_by
    FROM ora.plsql_types t WHERE t.typecode = 'COLLECTION';
CREATE VIEW sys.user_plsql_coll_types AS SELECT package_name, type_name, coll_type, upper_bound, elem_type_owner,
           elem_type_package, elem_type_name, length, precision, scale, char_used, index_by
    FROM sys.all_plsql_coll_types WHERE owner = ora.user();
CREATE VIEW sys.all_plsql_type_attrs AS
    SELECT CAST(a.owner AS varchar(128)) AS owner, CAST(a.package_name AS varchar(128)) AS package_name,
           CAST(a.type_name AS varchar(128)) AS type_name, CAST(a.attr_name AS varchar(128)) AS attr_name,
           CAST(a.attr_type_owner AS varchar(128)) AS attr_type_owner,
           CAST(a.attr_type_package AS varchar(128)) AS attr_type_package,
           CAST(a.attr_type_name AS varchar(128)) AS attr_type_name, CAST(a.length AS numeric) AS length,
           CAST(a.precision AS numeric) AS precision, CAST(a.scale AS numeric) AS scale,
           CAST(a.char_used AS varchar(1)) AS char_used, CAST(a.attr_no AS numeric) AS attr_no
    FROM ora.plsql_type_attrs a;
CREATE VIEW sys.user_plsql_type_attrs AS SELECT package_name, type_name, attr_name, attr_type_owner, attr_type_package,
           attr_type_name, length, precision, scale, char_used, attr_no
    FROM sys.all_plsql_type_attrs WHERE owner = ora.user();
